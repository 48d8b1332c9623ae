// One oversized answer, fetched the way a refresh fetches each location: how much memory the
// process needs for it at its peak, how long the query takes and how much the shop gets to send.
//
// The shop is a TestShop in a thread of its own. It answers with a realistic answer followed by
// blanks up to --bytes (still valid JSON), made while it is sent, so that the shop holds no more
// than a few MB itself. With --length the answer declares its Content-Length; without, it runs
// until the shop closes the connection, so only counting can tell its size.
//
// Memory is VmHWM (the peak resident size) from /proc/self/status: run one case per process.
//
// Usage: bench_answer [--bytes N] [--length]   (default: 1 GiB, no length)

#include "benchsupport.h"

#include "model/batch.h"
#include "service/fetch.h"
#include "support/testshop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString bytesText = Bench::argument(arguments, QStringLiteral("--bytes"));
    const qint64 bytes = bytesText.isEmpty() ? qint64(1) << 30 : bytesText.toLongLong();
    const bool withLength = arguments.contains(QStringLiteral("--length"));

    const QByteArray answer = Bench::realisticFixture();
    Bench::ShopThread shop([&answer, bytes, withLength](const TestShop::Request &) {
        TestShop::Answer sent = TestShop::Answer::json(answer).filled(bytes - answer.size());
        return withLength ? sent : sent.withoutLength();
    });
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);

    const double idleMiB = double(Bench::peakRssKb()) / 1024.0;
    QElapsedTimer wall;
    wall.start();
    bool done = false;
    Batch batch;
    Fetch *fetch = StoreAPI::fetch(network, shop.url(), QStringLiteral("80331"), nullptr);
    QObject::connect(fetch, &Fetch::finished, fetch, [&](const Batch &result) {
        batch = result;
        done = true;
    });
    Bench::processUntil([&] { return done; }, 300000);
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    delete fetch;
    const double peakMiB = double(Bench::peakRssKb()) / 1024.0;
    qint64 sent = 0;
    shop.call([&sent](TestShop &s) { sent = s.request(0).bodyBytesSent; });

    const QString kind =
        withLength ? QStringLiteral("with Content-Length") : QStringLiteral("without length");
    const QString size = QStringLiteral("%1 MiB").arg(double(bytes) / 1048576.0, 0, 'f', 0);
    const char *suffix = withLength ? "_length" : "";
    Bench::figure(QByteArray("answer.peak_rss").append(suffix).constData(), peakMiB, "MiB",
                  QStringLiteral("peak RSS (VmHWM) with one answer of %1, %2").arg(size, kind));
    Bench::figure(QByteArray("answer.idle_rss").append(suffix).constData(), idleMiB, "MiB",
                  QStringLiteral("peak RSS (VmHWM) before the query"));
    Bench::figure(
        QByteArray("answer.wall").append(suffix).constData(), wallMs, "ms",
        QStringLiteral("the query of one answer of %1, %2, to its batch").arg(size, kind));
    Bench::figure(QByteArray("answer.sent").append(suffix).constData(), double(sent) / 1048576.0,
                  "MiB", QStringLiteral("body the shop got to send, %1").arg(kind));
    Bench::note(QStringLiteral("answer of %1 %2: %3 readings, endsRefresh %4")
                    .arg(size, kind)
                    .arg(batch.readings.size())
                    .arg(batch.endsRefresh ? QStringLiteral("true") : QStringLiteral("false")));
    return 0;
}
