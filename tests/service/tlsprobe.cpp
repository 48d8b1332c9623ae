// Asks TlsReadiness about the shop address given as the last argument, twice, and exits 0:
// whatever it reports goes to standard error. With --background the two asks run on Qt's
// thread pool, as a failed query does it. With --query it asks nothing itself: it runs two
// queries of that shop, one after the other, and leaves the asking to them, as the program does.
// tst_tlsreadiness starts it on this machine as it is and with the CA certificates or the TLS
// backend hidden.
#include "service/fetch.h"
#include "service/tlsreadiness.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const char *mode = argc == 3 ? argv[1] : "";
    const QUrl shop(QString::fromLocal8Bit(argv[argc - 1]));
    if (std::strcmp(mode, "--query") == 0) {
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
