// Pushes on their way out: how long from send() until the POST has arrived at a loopback ntfy
// receiver, beside a bare QNetworkAccessManager POST of the same request from the same process
// (the floor); and what 1000 pushes queued to a dead target (a refused port) cost in memory.
//
// Latency: one warm-up of each first (the connections are made then and kept), then the push
// and the bare POST take turns, `--samples` of each; the receiver runs on the main thread, the
// push's POST is sent from the delivery's thread, the bare one from the main thread.
//
// Usage: bench_push [--samples N] [--queued N] [--bound N]
// (--bound: the queue's bound for the flood, 200 by default; a bound above --queued shows
// what the flood would cost without one)
#include "benchsupport.h"

#include "push/pushdelivery.h"
#include "push/pushmessage.h"
#include "push/pushtarget.h"
#include "support/pushserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>

namespace {

// A push of six cells, its texts its own (`index` in each line), as every change brings new
// ones: nothing is shared between the messages of the flood.
PushMessage realisticMessage(int index)
{
    PushMessage message;
    message.kind = PushMessage::Kind::available;
    message.title = QStringLiteral("iPhone Duo abholbar: 6 Treffer in 3 Stores");
    QJsonArray cells;
    for (int i = 0; i < 6; ++i) {
        message.lines.append(QStringLiteral("Köln Schildergasse: iPhone Duo %1 GB Weiß (%2)")
                                 .arg(128 << (i % 3))
                                 .arg(index));
        cells.append(QJsonObject{{QStringLiteral("store"), QStringLiteral("R%1").arg(100 + i)},
                                 {QStringLiteral("variant"), QStringLiteral("MX%1").arg(index)},
                                 {QStringLiteral("available"), true},
                                 {QStringLiteral("text"), QStringLiteral("Heute abholbar")}});
    }
    message.click = QUrl(QStringLiteral("https://shop.example.com/de/shop/buy-duo"));
    message.document =
        QJsonObject{{QStringLiteral("event"), QStringLiteral("available")},
                    {QStringLiteral("summary"), message.title},
                    {QStringLiteral("lines"), QJsonArray::fromStringList(message.lines)},
                    {QStringLiteral("cells"), cells}};
    return message;
}

PushTarget target(const QString &url)
{
    auto parsed = PushTarget::fromUrl(url);
    if (!std::holds_alternative<PushTarget>(parsed))
        Bench::fail(QStringLiteral("no target"));
    return std::get<PushTarget>(parsed);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int samples = Bench::intArgument(arguments, QStringLiteral("--samples"), 20);
    const int queued = Bench::intArgument(arguments, QStringLiteral("--queued"), 1000);
    const int bound = Bench::intArgument(arguments, QStringLiteral("--bound"),
                                         PushDelivery::Options{}.queueBound);

    PushServer server;
    if (!server.start())
        Bench::fail(QStringLiteral("no loopback port"));
    QElapsedTimer clock;
    qint64 arrived = -1;
    QObject::connect(&server, &PushServer::requestReceived, &server,
                     [&] { arrived = clock.nsecsElapsed(); });

    const PushTarget ntfy =
        target(server.ntfyUrl(QStringLiteral("bench-topic"), QStringLiteral("tk")));
    const PushMessage message = realisticMessage(0);
    const PushRequest::Post post = PushRequest::post(ntfy, message);

    PushDelivery delivery;
    QNetworkAccessManager bare;
    bare.setAutoDeleteReplies(true);

    // One measured POST each way: ns from the start to the request's arrival.
    const auto viaPush = [&] {
        const int before = server.requestCount();
        arrived = -1;
        clock.start();
        delivery.send(ntfy, message);
        Bench::processUntil([&] { return server.requestCount() > before && arrived >= 0; }, 10'000);
        return double(arrived) / 1e6;
    };
    const auto viaBare = [&] {
        const int before = server.requestCount();
        arrived = -1;
        clock.start();
        bare.post(post.request, post.body);
        Bench::processUntil([&] { return server.requestCount() > before && arrived >= 0; }, 10'000);
        return double(arrived) / 1e6;
    };
    viaPush();
    viaBare();
    std::vector<double> pushed, bareOnes;
    for (int i = 0; i < samples; ++i) {
        pushed.push_back(viaPush());
        bareOnes.push_back(viaBare());
    }
    if (!delivery.finish(10'000))
        Bench::fail(QStringLiteral("pushes left over"));
    Bench::processUntil([&] { return server.requestCount() == 2 * samples + 2; }, 10'000);

    const double pushMedian = Bench::median(pushed);
    const double bareMedian = Bench::median(bareOnes);
    Bench::figure(
        "push.latency", pushMedian, "ms",
        QStringLiteral("send() to the POST arriving at the loopback receiver, median of %1")
            .arg(samples));
    Bench::figure("push.latency_worst", *std::max_element(pushed.begin(), pushed.end()), "ms",
                  QStringLiteral("the same, worst of %1").arg(samples));
    Bench::figure("push.bare_latency", bareMedian, "ms",
                  QStringLiteral("floor: a bare QNetworkAccessManager POST of the same request, "
                                 "median of %1")
                      .arg(samples));
    Bench::figure("push.bare_latency_worst", *std::max_element(bareOnes.begin(), bareOnes.end()),
                  "ms", QStringLiteral("the same, worst of %1").arg(samples));
    Bench::note(QStringLiteral("ratio of the medians: %1").arg(pushMedian / bareMedian, 0, 'f', 2));

    // Memory: a dead target and a flood, with the default delays (10 s, 1 min, 5 min).
    const quint16 deadPort = PushServer::refusedPort();
    const PushTarget dead = target(QStringLiteral("ntfy://127.0.0.1:%1/dead-topic").arg(deadPort));
    int finals = 0;
    int dropped = 0;
    PushDelivery::Options options;
    options.queueBound = bound;
    PushDelivery flood(options);
    QObject::connect(&flood, &PushDelivery::finished, &flood, [&](const PushDelivery::Result &r) {
        if (r.final)
            ++finals;
        if (r.reason == QStringLiteral("verworfen"))
            ++dropped;
    });
    const qint64 peakBefore = Bench::peakRssKb();
    const qint64 rssBefore = Bench::rssKb();
    for (int i = 0; i < queued; ++i)
        flood.send(dead, realisticMessage(i + 1));
    // Every message is dropped (inside send()) or held.
    Bench::processUntil([&] { return finals >= std::max(0, queued - bound - 1); }, 30'000);
    const qint64 peakAfter = Bench::peakRssKb();
    const QString which = bound == PushDelivery::Options{}.queueBound
                              ? QString()
                              : QStringLiteral("_bound_%1").arg(bound);
    const auto id = [&which](const char *name) { return (QLatin1String(name) + which).toUtf8(); };
    Bench::figure(id("push.rss_queued_before").constData(), double(rssBefore) / 1024.0, "MiB",
                  QStringLiteral("resident memory before the flood"));
    Bench::figure(id("push.peak_rss_queued").constData(), double(peakAfter) / 1024.0, "MiB",
                  QStringLiteral("peak RSS (VmHWM) after %1 pushes to a dead target, bound %2")
                      .arg(queued)
                      .arg(bound));
    Bench::figure(id("push.peak_rss_growth").constData(), double(peakAfter - peakBefore), "KiB",
                  QStringLiteral("peak RSS growth over the flood (%1 dropped, %2 held)")
                      .arg(dropped)
                      .arg(queued - finals));
    return 0;
}
