#pragma once

#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QUrl>

// HTTPS in front of a TestShop: a TLS server on 127.0.0.1 that presents the given certificate
// and passes every decrypted byte on to the shop's port (and its answers back), so the scripted
// answers work over HTTPS unchanged.
class TlsFront : public QObject
{
    Q_OBJECT
public:
    explicit TlsFront(QObject *parent = nullptr);

    bool start(quint16 shopPort, const QSslCertificate &certificate, const QSslKey &key);
    QUrl url() const;                               // https://127.0.0.1:PORT
    int handshakes() const { return m_handshakes; } // connections that became encrypted

private:
    void accept();

    QSslServer m_server;
    quint16 m_shopPort = 0;
    int m_handshakes = 0;
};
