#include "service/tlsreadiness.h"

#include "service/diagnostics.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>

#include <atomic>

namespace {

// The machine does not change while the app runs: it is looked at once per process.
std::atomic_bool looked = false;

bool isHttps(const QUrl &shop)
{
    return shop.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool write(const std::optional<QString> &message)
{
    if (!message)
        return false;
    Diagnostics::say(*message);
    return true;
}

qsizetype caCertificates()
{
    return QSslConfiguration::systemCaCertificates().size();
}

} // namespace

namespace TlsReadiness {

std::optional<QString> problem(const Capability &capability)
{
    if (!capability.tlsBackend) {
        return QStringLiteral("abholscout: HTTPS kann auf diesem Rechner nicht funktionieren: "
                              "Qt hat kein funktionierendes TLS-Backend (sein OpenSSL-Plugin "
                              "oder libssl fehlt); jede Shop-Abfrage wird scheitern");
    }
    if (capability.caCertificates <= 0) {
        return QStringLiteral("abholscout: HTTPS kann auf diesem Rechner nicht funktionieren: "
                              "keine CA-Zertifikate gefunden (das Paket ca-certificates "
                              "installieren); jede Shop-Abfrage wird scheitern");
    }
    return std::nullopt;
}

Capability ofThisMachine()
{
    Capability capability;
    capability.tlsBackend = QSslSocket::supportsSsl();
    if (capability.tlsBackend)
        capability.caCertificates = caCertificates();
    return capability;
}

bool reportOnce(const QUrl &shop)
{
    if (!isHttps(shop) || looked.exchange(true))
        return false;
    return write(problem(ofThisMachine()));
}

void reportOnceInBackground(const QUrl &shop)
{
    if (!isHttps(shop) || looked.exchange(true))
        return;
    // The backend is loaded here, on the calling thread, where the app's network manager
    // would load it anyway; only reading the certificates is slow.
    if (!QSslSocket::supportsSsl()) {
        write(problem({false, 0}));
        return;
    }
    QThreadPool::globalInstance()->start([] { write(problem({true, caCertificates()})); });
}

void queryFailed(const QUrl &address)
{
    reportOnceInBackground(address);
}

void waitForReport()
{
    // The pool's other users (QtConcurrent in the tests' helpers) are short; the shop client
    // parses on a thread of its own.
    QThreadPool::globalInstance()->waitForDone();
}

} // namespace TlsReadiness
