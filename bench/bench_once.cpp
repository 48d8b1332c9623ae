// `abholscout --once` from process creation to its first query: the instant the shop accepts
// the first connection, once with an http and once with an https shop address, runs taking
// turns. The https run must not start later than the http one: nothing is read or checked
// before the first query (the TLS handshake itself comes after the connection). Floors, measured
// in the same run and taking turns with it: the same program with the http address, and a bare
// Qt client (bench_bareget: one GET, nothing before it) with each address, which shows what
// loading Qt's TLS backend costs any client. The shop is a listener on 127.0.0.1 that accepts
// and resets every connection, so each query fails at once and the program ends.
//
// Usage: bench_once [--runs N] [--program PATH]   (defaults: 15, the abholscout built here)

#include "benchsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Bench::requireLiveClock();
    const QStringList arguments = QCoreApplication::arguments();
    const int runs = Bench::intArgument(arguments, QStringLiteral("--runs"), 15);
    QString program = Bench::argument(arguments, QStringLiteral("--program"));
    if (program.isEmpty())
        program = QStringLiteral(ABHOLSCOUT_BIN);

    QTcpServer shop;
    if (!shop.listen(QHostAddress::LocalHost))
        Bench::fail(QStringLiteral("cannot listen on 127.0.0.1"));
    qint64 acceptedNs = -1;
    QObject::connect(&shop, &QTcpServer::newConnection, &shop, [&] {
        while (QTcpSocket *socket = shop.nextPendingConnection()) {
            if (acceptedNs < 0)
                acceptedNs = Bench::monotonicNs();
            socket->abort();
            socket->deleteLater();
        }
    });

    QTemporaryDir home;
    if (!home.isValid())
        Bench::fail(QStringLiteral("no temporary folder"));

    struct Case
    {
        const char *id;
        bool bare;
        const char *scheme;
    };
    const Case cases[] = {{"once", false, "http"},
                          {"once", false, "https"},
                          {"bare", true, "http"},
                          {"bare", true, "https"}};
    for (int i = 0; i < runs; ++i) {
        for (const Case &c : cases) {
            const char *scheme = c.scheme;
            const QString address = QStringLiteral("%1://127.0.0.1:%2")
                                        .arg(QLatin1String(scheme))
                                        .arg(shop.serverPort());
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), home.path());
            environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("d")));
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                               home.filePath(QStringLiteral("c")));
            environment.insert(QStringLiteral("ABHOLSCOUT_SHOP_URL"), address);
            QProcess once;
            once.setProcessEnvironment(environment);
            once.setProgram(c.bare ? QStringLiteral(BENCH_BAREGET) : program);
            once.setArguments(c.bare ? QStringList{address}
                                     : QStringList{QStringLiteral("--once")});
            once.setStandardOutputFile(QProcess::nullDevice());
            once.setStandardErrorFile(QProcess::nullDevice());
            acceptedNs = -1;
            bool ended = false;
            QObject::connect(&once, &QProcess::finished, &once, [&ended] { ended = true; });
            const qint64 startNs = Bench::monotonicNs();
            once.start();
            Bench::processUntil([&] { return ended; }, 60000);
            const qint64 endNs = Bench::monotonicNs();
            if (acceptedNs < 0)
                Bench::fail(
                    QStringLiteral("no query reached the shop (%1)").arg(QLatin1String(scheme)));
            const QByteArray id = QByteArray("once.") + (c.bare ? "bare_" : "") + scheme;
            const QString who =
                c.bare ? QStringLiteral("bare Qt client (one GET)") : QStringLiteral("--once");
            Bench::figure((id + "_first_query").constData(), double(acceptedNs - startNs) / 1e6,
                          "ms",
                          QStringLiteral("%1, %2 shop: start to the first connection accepted")
                              .arg(who, QLatin1String(scheme)));
            Bench::figure((id + "_ended").constData(), double(endNs - startNs) / 1e6, "ms",
                          QStringLiteral("%1, %2 shop: start to its end (every query reset)")
                              .arg(who, QLatin1String(scheme)));
        }
    }
    return 0;
}
