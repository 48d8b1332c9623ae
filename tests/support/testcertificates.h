#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Certificates made at test time with the `openssl` command (QSslCertificate cannot sign),
// into a folder of the test's own: a private CA, and server certificates for 127.0.0.1 that
// are good, expired, made for another host, self-signed or signed by a CA nobody trusts. A test
// trusts the private CA through its own QSslConfiguration, never the system store.
class TestCertificates
{
public:
    enum class Server { good, expired, otherHost, selfSigned, unknownIssuer };

    struct Identity
    {
        QSslCertificate certificate;
        QSslKey key;
    };

    // Makes the CA in `folder`; isValid() tells whether openssl did its part. `environment` is
    // openssl's (a test may run it under a frozen clock, so that the certificates are valid
    // when a child under that clock checks them).
    explicit TestCertificates(const QString &folder, const QProcessEnvironment &environment =
                                                         QProcessEnvironment::systemEnvironment());

    bool isValid() const { return !m_ca.isNull(); }
    QString error() const { return m_error; }
    const QSslCertificate &ca() const { return m_ca; }

    // A server identity of that kind, made on first use; null on failure (see error()).
    Identity server(Server kind);

private:
    bool openssl(const QStringList &arguments);
    Identity load(const QString &name);

    QString m_folder;
    QProcessEnvironment m_environment;
    QString m_error;
    QSslCertificate m_ca;
};
