// Pushes on their way out: how long from send() until the POST has arrived at a loopback ntfy
// receiver, beside a bare QNetworkAccessManager POST of the same request from the same process
// (the floor); how long from the end of the refresh that found a cell until its push has
// arrived, beside the same floor; and what 1000 pushes queued to a dead target (a refused port)
// cost in memory.
//
// Latency: one warm-up of each first (the connections are made then and kept), then the push
// and the bare POST take turns, `--samples` of each; the receiver runs on the main thread, the
// push's POST is sent from the delivery's thread, the bare one from the main thread.
//
// From the refresh: a tracker refreshes against a loopback shop (main thread) whose answers
// turn one watched cell available, a new one each round (the one before goes away), so every
// round pushes; the process's alerts hand it to a PushSink with one ntfy target, through the
// record shared by the account's processes (a file in a temporary folder) and a delivery of its
// own. Measured from Radar::refreshFinished to the POST's arrival, and beside it a bare POST of
// the very body that arrived. Settings, cache and record live in a temporary folder.
//
// Usage: bench_push [--samples N] [--queued N] [--bound N]
// (--bound: the queue's bound for the flood, 200 by default; a bound above --queued shows
// what the flood would cost without one)
#include "benchsupport.h"

#include "alerts/alerts.h"
#include "display/storeorder.h"
#include "model/launch.h"
#include "model/store.h"
#include "model/variant.h"
#include "push/pushdelivery.h"
#include "push/pushmessage.h"
#include "push/pushsettings.h"
#include "push/pushsink.h"
#include "push/pushtarget.h"
#include "support/pushserver.h"
#include "support/shopanswers.h"
#include "support/testclock.h"
#include "support/testsettings.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTemporaryDir>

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

// The figures of the push found by a refresh, in ms, one of each per round.
struct FromRefresh
{
    std::vector<double> pushed;   // refreshFinished to the push's arrival
    std::vector<double> handedOn; // refreshFinished to the sink's hand-over to the delivery
    std::vector<double> bare;     // a bare POST of the body that arrived, to its arrival
};

// `samples` rounds (after one warm-up) of: a refresh whose answers turn a new watched cell
// available, its push to a loopback ntfy receiver; then a bare POST of what arrived.
FromRefresh refreshToPush(int samples, QNetworkAccessManager &bare)
{
    QTemporaryDir home;
    if (!home.isValid())
        Bench::fail(QStringLiteral("no temporary folder"));
    useTestSettings(home.filePath(QStringLiteral("settings")));

    PushServer receiver;
    TestShop shop;
    if (!receiver.start() || !shop.start())
        Bench::fail(QStringLiteral("no loopback port"));
    // The available cell: index into Store::all() times Variant::all(), one a round.
    int offered = 0;
    const int stores = int(Store::all().size());
    const int variants = int(Variant::all().size());
    shop.setHandler([&offered, stores, variants](const TestShop::Request &request) {
        const int cell = offered % (stores * variants);
        const Store &available = Store::all().at(cell % stores);
        const int variant = cell / stores;
        return TestShop::Answer::json(ShopAnswers::answerWith(
            ShopAnswers::locationOf(request),
            [&](const Store &store, int v) { return store.id == available.id && v == variant; }));
    });

    const PushTarget ntfy =
        target(receiver.ntfyUrl(QStringLiteral("bench-refresh"), QStringLiteral("tk")));
    const QString settingsPath = home.filePath(QStringLiteral("push.json"));
    if (!PushSettings::save({ntfy}, settingsPath))
        Bench::fail(QStringLiteral("push settings not written"));

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    TestClock now(Launch::date() + Seconds(3600));
    Radar radar(network, shop.url(), home.filePath(QStringLiteral("Abholscout/stores-v2.json")),
                now.clock());

    QElapsedTimer clock;
    qint64 finished = -1;
    qint64 handed = -1;
    qint64 arrived = -1;
    // Connected first, so the end of the refresh is taken before anything else hears of it.
    QObject::connect(&radar, &Radar::refreshFinished, &radar,
                     [&] { finished = clock.nsecsElapsed(); });
    QObject::connect(&receiver, &PushServer::requestReceived, &receiver,
                     [&] { arrived = clock.nsecsElapsed(); });

    PushDelivery delivery;
    Alerts alerts(StoreOrder::all(), Variant::all());
    PushSink &sink =
        alerts.addSink(std::make_unique<PushSink>(delivery, PushSink::Options{settingsPath}));
    QObject::connect(
        &sink, &PushSink::sent, &sink,
        [&](const QByteArray &, PushMessage::Kind, quint64) { handed = clock.nsecsElapsed(); });
    alerts.watch(radar);
    sink.follow(radar);

    FromRefresh result;
    for (int round = 0; round <= samples; ++round) {
        offered = round;
        now.advance(60);
        int before = receiver.requestCount();
        finished = handed = arrived = -1;
        clock.start();
        if (!radar.refresh())
            Bench::fail(QStringLiteral("the refresh ended at once"));
        Bench::processUntil(
            [&] { return finished >= 0 && receiver.requestCount() > before && arrived >= 0; },
            20'000);
        if (handed < 0 || receiver.requestCount() != before + 1)
            Bench::fail(QStringLiteral("not one push for the refresh's cell"));
        const double pushedMs = double(arrived - finished) / 1e6;
        const double handedMs = double(handed - finished) / 1e6;

        // The floor: the same request as the push's, from the main thread.
        const TestShop::Request push = receiver.request(before);
        PushMessage message;
        message.kind = PushMessage::Kind::available;
        message.title = QString::fromUtf8(push.header("Title"));
        message.lines = QString::fromUtf8(push.body).split(u'\n');
        message.click = QUrl(QString::fromUtf8(push.header("Click")));
        const PushRequest::Post post = PushRequest::post(ntfy, message);
        before = receiver.requestCount();
        arrived = -1;
        clock.start();
        bare.post(post.request, post.body);
        Bench::processUntil([&] { return receiver.requestCount() > before && arrived >= 0; },
                            10'000);
        const TestShop::Request copy = receiver.request(before);
        if (copy.body != push.body || copy.header("Title") != push.header("Title"))
            Bench::fail(QStringLiteral("the bare POST is not the push's"));
        if (round == 0)
            continue; // the warm-up: connections made, the record's file written once
        result.pushed.push_back(pushedMs);
        result.handedOn.push_back(handedMs);
        result.bare.push_back(double(arrived) / 1e6);
    }
    if (!sink.settle(10'000) || !delivery.finish(10'000))
        Bench::fail(QStringLiteral("pushes left over"));
    return result;
}

double worst(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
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

    // Memory: a dead target and a flood, with the default delays (10 s, 1 min, 5 min). Before
    // the refresh below, whose answers would otherwise have set the peak already.
    {
        const quint16 deadPort = PushServer::refusedPort();
        const PushTarget dead =
            target(QStringLiteral("ntfy://127.0.0.1:%1/dead-topic").arg(deadPort));
        int finals = 0;
        int dropped = 0;
        PushDelivery::Options options;
        options.queueBound = bound;
        PushDelivery flood(options);
        QObject::connect(&flood, &PushDelivery::finished, &flood,
                         [&](const PushDelivery::Result &r) {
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
        const auto id = [&which](const char *name) {
            return (QLatin1String(name) + which).toUtf8();
        };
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
    } // the flood's delivery ends, dropping what it holds

    const FromRefresh found = refreshToPush(samples, bare);
    const double foundMedian = Bench::median(found.pushed);
    const double foundBare = Bench::median(found.bare);
    Bench::figure("push.refresh_to_arrival", foundMedian, "ms",
                  QStringLiteral("end of the refresh that found a cell to its push arriving at "
                                 "the loopback receiver, median of %1")
                      .arg(samples));
    Bench::figure("push.refresh_to_arrival_worst", worst(found.pushed), "ms",
                  QStringLiteral("the same, worst of %1").arg(samples));
    Bench::figure("push.refresh_to_send", Bench::median(found.handedOn), "ms",
                  QStringLiteral("end of the refresh to the push handed to the delivery (the "
                                 "record's claim), median of %1")
                      .arg(samples));
    Bench::figure("push.refresh_bare_latency", foundBare, "ms",
                  QStringLiteral("floor: a bare QNetworkAccessManager POST of the body that "
                                 "arrived, median of %1")
                      .arg(samples));
    Bench::figure("push.refresh_bare_latency_worst", worst(found.bare), "ms",
                  QStringLiteral("the same, worst of %1").arg(samples));
    Bench::note(QStringLiteral("from the refresh, ratio of the medians: %1")
                    .arg(foundMedian / foundBare, 0, 'f', 2));
    return 0;
}
