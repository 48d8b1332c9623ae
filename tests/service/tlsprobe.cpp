// Asks TlsReadiness about the shop address given as the last argument, twice, and exits 0:
// whatever it reports goes to standard error. With --background the two asks run on Qt's
// thread pool, as the window does it. tst_tlsreadiness starts it on this machine as it is and
// with the CA certificates or the TLS backend hidden.
#include "service/tlsreadiness.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const bool background = argc == 3 && std::strcmp(argv[1], "--background") == 0;
    const QUrl shop(QString::fromLocal8Bit(argv[argc - 1]));
    for (int i = 0; i < 2; ++i) {
        if (background)
            TlsReadiness::reportOnceInBackground(shop);
        else
            TlsReadiness::reportOnce(shop);
    }
    return 0; // the application waits for the pool's tasks when it goes
}
