#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

// Whether this machine can speak HTTPS at all. When it cannot (no TLS backend, or no CA
// certificates to check the shop's certificate against), every query of an https shop fails
// with a TLS error that the window can only show as "Unbekannt"; this names the machine's
// cause instead, on one line.
namespace TlsReadiness {

struct Capability
{
    bool tlsBackend = false;      // QSslSocket::supportsSsl()
    qsizetype caCertificates = 0; // QSslConfiguration::systemCaCertificates().size()
};

// The one-line diagnosis for a machine with `capability`, or none when TLS can work.
// A missing backend is named first: without one the certificates cannot be used either.
std::optional<QString> problem(const Capability &capability);

// The capability of this machine, as Qt's network module sees it. Loads the TLS backend and
// reads the system's CA certificates (some milliseconds).
Capability ofThisMachine();

// For an https `shop`: looks at this machine on the first call of the process and writes
// problem(ofThisMachine()) to standard error if there is one; returns whether it wrote.
// Later calls, and any other scheme, do nothing.
bool reportOnce(const QUrl &shop);

// reportOnce(shop) on a thread of Qt's global pool, so that the caller does not wait for the
// certificates to be read (a tenth to half a second). The application waits for it on exit.
void reportOnceInBackground(const QUrl &shop);

// Called by a query to `address` that failed in a way TLS can cause (handshake, unknown
// scheme): for an https address, the machine is looked at then (reportOnceInBackground), and
// only then. A query that works
// needs no diagnosis, and reading every CA certificate up front would delay the first one.
void queryFailed(const QUrl &address);

// Waits until a diagnosis started in the background has been written, so that a caller can
// put its own lines after it.
void waitForReport();

} // namespace TlsReadiness
