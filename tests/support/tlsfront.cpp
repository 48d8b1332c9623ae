#include "support/tlsfront.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

TlsFront::TlsFront(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &TlsFront::accept);
}

bool TlsFront::start(quint16 shopPort, const QSslCertificate &certificate, const QSslKey &key)
{
    // Stops a failed certificate or key before the server listens.
    if (certificate.isNull() || key.isNull())
        return false;
    m_shopPort = shopPort;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl TlsFront::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    return url;
}

void TlsFront::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_handshakes; // only encrypted connections are handed over
        // As a child of the client socket it is deleted with it.
        auto *shop = new QTcpSocket(client);
        connect(client, &QTcpSocket::readyRead, shop,
                [client, shop] { shop->write(client->readAll()); });
        connect(shop, &QTcpSocket::readyRead, client,
                [client, shop] { client->write(shop->readAll()); });
        // Passes on data decrypted before the handlers were connected, for which no further
        // readyRead need come.
        connect(shop, &QTcpSocket::connected, client,
                [client, shop] { shop->write(client->readAll()); });
        connect(shop, &QTcpSocket::disconnected, client,
                [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, [client] { client->deleteLater(); });
        shop->connectToHost(QHostAddress::LocalHost, m_shopPort);
    }
}
