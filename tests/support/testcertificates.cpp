/*
 * Makes certificates for a TLS test server by running the openssl program in one folder. The
 * constructor creates two certificate authorities, and server() creates a key and certificate for
 * each kind when first asked, signed by one of the two or by itself. The files double as a cache:
 * load() turns a name's .pem and .key into an Identity. Failures leave a text in m_error and a
 * null certificate or key rather than stopping the program.
 */
#include "support/testcertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Shared by the commands that make a key. -nodes leaves the key file unencrypted, so load() can
// read it without a passphrase, and the curve type has to agree with QSsl::Ec there.
const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

TestCertificates::TestCertificates(const QString &folder, const QProcessEnvironment &environment)
    : m_folder(folder), m_environment(environment)
{
    // Only "ca" ends up in m_ca; "otherca" exists to sign the unknownIssuer certificate. The
    // basicConstraints and keyUsage extensions are what let a verifier accept either as an issuer.
    // If a command fails, the constructor returns early and m_ca stays null.
    for (const QString &name : {QStringLiteral("ca"), QStringLiteral("otherca")}) {
        if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                     QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                 QStringLiteral("-out"), name + QStringLiteral(".pem"),
                                 QStringLiteral("-days"), QStringLiteral("30"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=Test CA ") + name,
                                 QStringLiteral("-addext"),
                                 QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                 QStringLiteral("-addext"),
                                 QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
            return;
    }
    m_ca = load(QStringLiteral("ca")).certificate;
}

TestCertificates::Identity TestCertificates::server(Server kind)
{
    // Indexed by the value of Server, so the order has to follow that enum.
    const QString names[] = {QStringLiteral("good"), QStringLiteral("expired"),
                             QStringLiteral("otherhost"), QStringLiteral("selfsigned"),
                             QStringLiteral("unknownissuer")};
    const QString name = names[int(kind)];
    // Later calls for the same kind get the same identity back instead of a new key.
    if (QFile::exists(QDir(m_folder).filePath(name + QStringLiteral(".pem"))))
        return load(name);

    const QString altName = kind == Server::otherHost
                                ? QStringLiteral("subjectAltName=DNS:shop.test")
                                : QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
    const QString subject = kind == Server::otherHost ? QStringLiteral("/CN=shop.test")
                                                      : QStringLiteral("/CN=127.0.0.1");
    // With -x509 the request is signed by its own key at once, so this kind needs no authority and
    // no .csr file.
    if (kind == Server::selfSigned) {
        openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                            QStringLiteral("-out"), name + QStringLiteral(".pem"),
                            QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                            subject, QStringLiteral("-addext"), altName});
        return load(name);
    }
    QFile extensions(QDir(m_folder).filePath(name + QStringLiteral(".ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return Identity();
    extensions.write(altName.toUtf8() + "\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    const QString issuer =
        kind == Server::unknownIssuer ? QStringLiteral("otherca") : QStringLiteral("ca");
    if (!openssl(QStringList{QStringLiteral("req")} + ecKey +
                 QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                             QStringLiteral("-out"), name + QStringLiteral(".csr"),
                             QStringLiteral("-subj"), subject}))
        return Identity();
    // -days -1: valid until a day before now, that is expired.
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             name + QStringLiteral(".csr"), QStringLiteral("-CA"), issuer + QStringLiteral(".pem"),
             QStringLiteral("-CAkey"), issuer + QStringLiteral(".key"),
             QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
             name + QStringLiteral(".pem"), QStringLiteral("-days"),
             kind == Server::expired ? QStringLiteral("-1") : QStringLiteral("30"),
             QStringLiteral("-extfile"), name + QStringLiteral(".ext")});
    // The result of signing is not checked above: if it failed, no .pem is there and load()
    // returns an empty identity, with the openssl message still in m_error.
    return load(name);
}

// Runs in m_folder, which is why callers pass bare file names. A program that cannot start, runs
// longer than 30 seconds, crashes or exits with a code other than 0 counts as failure, and the
// merged output goes into m_error.
bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_folder);
    process.setProcessEnvironment(m_environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2")
                      .arg(arguments.join(u' '), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

TestCertificates::Identity TestCertificates::load(const QString &name)
{
    Identity identity;
    QFile certificate(QDir(m_folder).filePath(name + QStringLiteral(".pem")));
    QFile key(QDir(m_folder).filePath(name + QStringLiteral(".key")));
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        // An earlier message from openssl says more about the cause, so it is kept.
        if (m_error.isEmpty())
            m_error = QStringLiteral("no certificate %1").arg(name);
        return identity;
    }
    identity.certificate = QSslCertificate(certificate.readAll(), QSsl::Pem);
    // The algorithm has to be named to parse the key; a key of another type would come out null.
    identity.key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    return identity;
}
