// Asks TlsReadiness about the shop address given as the last argument, twice, and exits 0:
// whatever it reports goes to standard error. With --background the two asks run on Qt's
// thread pool, as a failed query does it. With --query it asks nothing itself: it runs two
// queries of that shop, one after the other, and leaves the asking to them, as the program does;
// port 0 in the address stands for a listener of its own that answers every TLS handshake with
// plain HTTP, so that the handshake fails whatever the machine has.
// tst_tlsreadiness starts it on this machine as it is and with the CA certificates or the TLS
// backend hidden.
#include "service/fetch.h"
#include "service/tlsreadiness.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const char *mode = argc == 3 ? argv[1] : "";
    QUrl shop(QString::fromLocal8Bit(argv[argc - 1]));
    if (std::strcmp(mode, "--query") == 0) {
        QTcpServer plainHttp;
        if (shop.port() == 0) {
            if (!plainHttp.listen(QHostAddress::LocalHost))
                return 3;
            shop.setPort(plainHttp.serverPort());
            QObject::connect(&plainHttp, &QTcpServer::newConnection, &plainHttp, [&plainHttp] {
                while (QTcpSocket *socket = plainHttp.nextPendingConnection()) {
                    socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                }
            });
        }
        QNetworkAccessManager network;
        for (int i = 0; i < 2; ++i) {
            Fetch *fetch = StoreAPI::fetch(network, shop, QStringLiteral("01067"), &app);
            QObject::connect(fetch, &Fetch::finished, &app, &QCoreApplication::quit,
                             Qt::QueuedConnection);
            app.exec();
        }
        TlsReadiness::waitForReport();
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        if (std::strcmp(mode, "--background") == 0)
            TlsReadiness::reportOnceInBackground(shop);
        else
            TlsReadiness::reportOnce(shop);
    }
    return 0; // the application waits for the pool's tasks when it goes
}
