// Full refresh against the loopback shop, every answer held back by a fixed delay.
//
// Measures the wall time from Radar::refresh() (which sends the first requests) until busy is
// false again, beside the ideal ceil(16 / 4) x delay of a client with four requests in flight,
// and beside a strictly sequential client measured in the same run: the same 16 locations as
// 16 Fetches, each started when the one before has finished. Also reports the most requests the
// shop saw open at once, and the main thread's longest stall during the refresh (the worst gap
// of a 5 ms probe timer).
//
// The shop runs in a thread of its own (as a remote shop would), so its own work of sending
// 16 answers of 160 KB is not charged to the client; one more refresh per round runs with the
// shop on the client's thread, as the tests have it, to show what that costs, and one more
// with the first location's answer grown to 8 MB (wall time and stall).
//
// The floor beside it is a bare Qt client on the same kind of shop, measured in the same run:
// the 16 GETs on the same network manager, four at a time, each body read whole and dropped
// (no parsing, no tracker): what Qt and the loopback connection cost by themselves.
//
// One more refresh per round and cache size starts from a cache file already holding that many
// readings (keys of stores the catalogue does not know, as a file shared with other versions
// may hold): the save at the end of the refresh then has the whole file to read, merge and
// write, and the figure is the main thread's longest stall over the refresh.
//
// Frugal refreshes: against answers that list the 12 stores nearest to the one asked for (by
// postal code, ShopAnswers::nearby), each held back by --frugal-delay, a frugal refresh beside
// a normal one of the same shop: requests, waves (a wave: the requests that arrive within one
// answer's delay of the wave's first one) and wall time. Also against answers that list every
// store, and only the one asked for (where a frugal refresh must still ask all 16).
//
// Usage: bench_refresh [--delay MS] [--frugal-delay MS] [--repeat N] [--cache-entries N,N...]
//        (defaults: 100 ms, 200 ms, 3 rounds, 10000 and 40000 cached readings: 40000 is about
//        3.8 MB, just under the largest cache file that is read)
// Each round uses new shops and new trackers (new connections, empty cache).

#include "benchsupport.h"

#include "display/refreshnotice.h"
#include "model/instant.h"
#include "service/fetch.h"
#include "support/shopanswers.h"
#include "support/testshop.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

namespace {

using Answer = TestShop::Answer;

constexpr int waitLimitMs = 60000;

// Answers each location with its realistic answer after `delayMs`.
TestShop::Handler realistic(const QHash<QString, QByteArray> &answers, int delayMs)
{
    return [answers, delayMs](const TestShop::Request &request) {
        const QString location = request.query().queryItemValue(QStringLiteral("location"));
        if (!answers.contains(location))
            return Answer::withStatus(404);
        return Answer::json(answers.value(location)).delayed(delayMs);
    };
}

struct RefreshRun
{
    double wallMs = 0;
    double stallMs = 0;  // the main thread's longest time away from its event loop
    double finishMs = 0; // from taking in the last batch to busy false: count, notice, cache save
    double answersStallMs = 0; // the longest stall until the last batch was taken in
    int completed = 0;
    qsizetype readings = 0;
    std::optional<QString> error;
};

// One refresh of a new tracker with an empty cache, from refresh() until busy is false, with
// the stall probe running all the while.
// The bare Qt client: `locations` as plain GETs, at most `inFlight` at once, the next one sent
// as one finishes; the wall time until the last has finished, in ms.
double bareClient(QNetworkAccessManager &network, const QUrl &shop, const QStringList &locations,
                  int inFlight)
{
    qsizetype next = 0;
    int running = 0;
    int failures = 0;
    std::function<void()> sendNext = [&] {
        QUrl url = shop;
        url.setQuery(QStringLiteral("location=%1").arg(locations.at(next++)));
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        QNetworkReply *reply = network.get(request);
        ++running;
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
            if (reply->error() != QNetworkReply::NoError || reply->readAll().isEmpty())
                ++failures;
            reply->deleteLater();
            --running;
            if (next < locations.size())
                sendNext();
        });
    };
    QElapsedTimer wall;
    wall.start();
    while (running < inFlight && next < locations.size())
        sendNext();
    Bench::processUntil([&] { return running == 0 && next == locations.size(); }, waitLimitMs);
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    if (failures)
        Bench::fail(QStringLiteral("the bare client failed %1 requests").arg(failures));
    return ms;
}

RefreshRun refresh(QNetworkAccessManager &network, const QUrl &shop, const QString &cache)
{
    Radar radar(network, shop, cache, [] { return ReferenceClock::now(); });
    QElapsedTimer wall;
    qint64 wallNs = -1;
    Bench::StallProbe probe;
    qint64 lastBatchNs = -1;
    double answersStallMs = 0;
    QObject::connect(&radar, &Radar::completedChanged, &radar, [&] {
        if (radar.completed() == radar.locations().size()) {
            lastBatchNs = wall.nsecsElapsed();
            answersStallMs = probe.worstGapMs();
        }
    });
    QObject::connect(&radar, &Radar::busyChanged, &radar, [&] {
        if (!radar.busy()) {
            wallNs = wall.nsecsElapsed();
            probe.stop();
        }
    });
    probe.start();
    wall.start();
    if (!radar.refresh())
        Bench::fail(QStringLiteral("the refresh did not start"));
    Bench::processUntil([&] { return wallNs >= 0; }, waitLimitMs);

    // The realistic answers leave some parts out or unusable, so the partial notice is
    // expected; every batch must have been taken in, and readings must have come.
    const int expected = int(radar.locations().size());
    if (radar.completed() != expected || radar.outcome() == Radar::Outcome::noData)
        Bench::fail(QStringLiteral("the refresh did not complete: %1 of %2 batches, notice: %3")
                        .arg(radar.completed())
                        .arg(expected)
                        .arg(RefreshNotice::of(radar.outcome()).value_or(QStringLiteral("none"))));
    RefreshRun run;
    run.wallMs = double(wallNs) / 1e6;
    run.stallMs = probe.worstGapMs();
    run.finishMs = double(wallNs - lastBatchNs) / 1e6;
    run.answersStallMs = answersStallMs;
    run.completed = int(radar.completed());
    run.readings = radar.pickups().size();
    run.error = RefreshNotice::of(radar.outcome());
    return run;
}

struct FrugalRun
{
    double wallMs = 0;
    int requests = 0;
    int waves = 0;
    qsizetype readings = 0;
    bool complete = false;
};

// One refresh of a new tracker on an empty cache against answers listing `nearby` stores each.
FrugalRun frugalRefresh(QNetworkAccessManager &network, const QString &cache, int nearby,
                        int delayMs, bool frugal)
{
    Bench::ShopThread shop(ShopAnswers::nearby(nearby, delayMs));
    Radar radar(network, shop.url(), cache, [] { return ReferenceClock::now(); });
    radar.setFrugal(frugal);
    QElapsedTimer wall;
    qint64 wallNs = -1;
    QObject::connect(&radar, &Radar::busyChanged, &radar, [&] {
        if (!radar.busy())
            wallNs = wall.nsecsElapsed();
    });
    wall.start();
    if (!radar.refresh())
        Bench::fail(QStringLiteral("the refresh did not start"));
    Bench::processUntil([&] { return wallNs >= 0; }, waitLimitMs);
    QList<qint64> arrivals;
    shop.call([&arrivals](TestShop &testShop) {
        for (const TestShop::Request &request : testShop.requests())
            arrivals.append(request.arrivedMs);
    });
    std::sort(arrivals.begin(), arrivals.end());
    FrugalRun run;
    run.wallMs = double(wallNs) / 1e6;
    run.requests = int(arrivals.size());
    qint64 waveStart = -1;
    for (const qint64 arrived : std::as_const(arrivals)) {
        if (waveStart < 0 || arrived - waveStart >= delayMs / 2) {
            waveStart = arrived;
            ++run.waves;
        }
    }
    run.readings = radar.pickups().size();
    run.complete = radar.outcome() == Radar::Outcome::complete;
    if (!run.complete || run.readings != 128)
        Bench::fail(QStringLiteral("the refresh against %1 stores per answer was not complete")
                        .arg(nearby));
    return run;
}

// A cache of `entries` readings under keys the catalogue does not know, a minute old.
ReadingMap foreignReadings(int entries)
{
    ReadingMap readings;
    readings.reserve(entries);
    const Instant checked = ReferenceClock::now() - Seconds(60);
    for (int i = 0; i < entries; ++i) {
        readings.insert(QStringLiteral("elsewhere%1MK2D4ZD/A").arg(i, 6, 10, QLatin1Char('0')),
                        Reading{QStringLiteral("Heute abholbar"), i % 2 == 0, checked});
    }
    return readings;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Bench::requireLiveClock();
    const QStringList arguments = QCoreApplication::arguments();
    const int delayMs = Bench::intArgument(arguments, QStringLiteral("--delay"), 100);
    const int repeat = Bench::intArgument(arguments, QStringLiteral("--repeat"), 3);
    const int frugalDelayMs = Bench::intArgument(arguments, QStringLiteral("--frugal-delay"), 200);
    QList<int> cacheSizes{10000, 40000};
    if (const QString sizes = Bench::argument(arguments, QStringLiteral("--cache-entries"));
        !sizes.isEmpty()) {
        cacheSizes.clear();
        for (const QString &size : sizes.split(u','))
            cacheSizes.append(size.toInt());
    }

    const QByteArray fixture = Bench::realisticFixture();
    const QHash<QString, QByteArray> answers = Bench::realisticAnswers(fixture);
    qsizetype answerBytes = 0;
    for (const QByteArray &answer : answers)
        answerBytes += answer.size();

    // One network manager for the process, as the application has it.
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QTemporaryDir folder;
    if (!folder.isValid())
        Bench::fail(QStringLiteral("no temporary folder"));
    auto cachePath = [&folder](const QString &name, int round) {
        return folder.filePath(QStringLiteral("%1-%2/stores-v2.json").arg(name).arg(round));
    };

    // One answer of 8 MB (a realistic answer with a member that the reader ignores), the rest
    // realistic: the first location's, so that it comes in the first wave.
    QHash<QString, QByteArray> withBigAnswer = answers;
    const QString bigZip = QStringLiteral("01067");
    withBigAnswer[bigZip] = Bench::paddedTo(answers.value(bigZip), 8000000);

    int locationCount = 0;
    std::vector<double> walls, sequentials;
    int maxOpen = 0;
    for (int round = 0; round < repeat; ++round) {
        // The tracker's refresh: up to four requests in flight.
        {
            Bench::ShopThread shop(realistic(answers, delayMs));
            const RefreshRun run =
                refresh(network, shop.url(), cachePath(QStringLiteral("own"), round));
            locationCount = run.completed;
            walls.push_back(run.wallMs);
            maxOpen = std::max(maxOpen, shop.maxOpen());
            Bench::figure("refresh.wall", run.wallMs, "ms",
                          QStringLiteral("full refresh, refresh() to busy false (%1 ms per answer)")
                              .arg(delayMs));
            Bench::figure("refresh.stall", run.stallMs, "ms",
                          QStringLiteral("longest main-thread stall during the refresh (worst gap "
                                         "of a 5 ms probe timer)"));
            Bench::figure("refresh.stall_answers", run.answersStallMs, "ms",
                          QStringLiteral("the same until the last batch was taken in (without "
                                         "the count, notice and cache save at the end)"));
            Bench::figure("refresh.finish", run.finishMs, "ms",
                          QStringLiteral("last batch taken in to busy false (count, notice, cache "
                                         "save), in one go on the main thread"));
            Bench::figure("refresh.max_open", shop.maxOpen(), "requests",
                          QStringLiteral("most requests open at the shop at once (maxOpen)"));
            Bench::figure("refresh.readings", double(run.readings), "readings",
                          QStringLiteral("readings in pickups after the refresh"));
        }

        // The same with one answer of 8 MB.
        {
            Bench::ShopThread shop(realistic(withBigAnswer, delayMs));
            const RefreshRun run =
                refresh(network, shop.url(), cachePath(QStringLiteral("big"), round));
            Bench::figure("refresh.wall_8mb", run.wallMs, "ms",
                          QStringLiteral("full refresh with one answer of 8 MB"));
            Bench::figure("refresh.stall_8mb", run.stallMs, "ms",
                          QStringLiteral("longest main-thread stall, one answer of 8 MB"));
            Bench::figure("refresh.stall_8mb_answers", run.answersStallMs, "ms",
                          QStringLiteral("the same until the last batch was taken in"));
        }

        // The same with a big cache file, seeded before the tracker is built (its start is not
        // part of the figure).
        for (const int entries : std::as_const(cacheSizes)) {
            const QString path = cachePath(QStringLiteral("cache%1").arg(entries), round);
            const ReadingMap seeded = foreignReadings(entries);
            if (!CacheFile::save(path, seeded))
                Bench::fail(QStringLiteral("cannot seed the cache at %1").arg(path));
            const qint64 bytes = QFileInfo(path).size();
            Bench::ShopThread shop(realistic(answers, delayMs));
            const RefreshRun run = refresh(network, shop.url(), path);
            // A file over the size that is read starts the tracker empty, by design.
            if (bytes <= 4 * 1024 * 1024 && run.readings < entries)
                Bench::fail(QStringLiteral("the tracker lost cached readings: %1 of %2")
                                .arg(run.readings)
                                .arg(entries));
            const QByteArray id = QByteArrayLiteral("refresh.stall_cache_") +
                                  QByteArray::number(entries / 1000) + 'k';
            Bench::figure(id.constData(), run.stallMs, "ms",
                          QStringLiteral("longest main-thread stall of a refresh, cache of %1 "
                                         "readings (%2 KB)")
                              .arg(entries)
                              .arg(bytes / 1024));
        }

        // The strictly sequential client: one Fetch after the other.
        {
            Bench::ShopThread shop(realistic(answers, delayMs));
            const Radar catalogue(network, shop.url(), cachePath(QStringLiteral("none"), round),
                                  [] { return ReferenceClock::now(); });
            const QStringList locations = catalogue.locations();
            QElapsedTimer wall;
            wall.start();
            for (const QString &location : locations) {
                bool finished = false;
                Fetch *fetch = StoreAPI::fetch(network, shop.url(), location, nullptr);
                QObject::connect(fetch, &Fetch::finished, fetch, [&finished](const Batch &batch) {
                    if (batch.readings.isEmpty())
                        Bench::fail(QStringLiteral("a sequential fetch brought no readings"));
                    finished = true;
                });
                Bench::processUntil([&] { return finished; }, waitLimitMs);
                delete fetch;
            }
            sequentials.push_back(double(wall.nsecsElapsed()) / 1e6);
            Bench::figure("refresh.sequential", sequentials.back(), "ms",
                          QStringLiteral("baseline: %1 Fetches one after another (measured)")
                              .arg(locations.size()));
            Bench::figure("refresh.sequential_max_open", shop.maxOpen(), "requests",
                          QStringLiteral("baseline: most requests open at once, sequential"));
        }

        // The floor: a bare Qt client, four requests at a time, nothing parsed.
        {
            Bench::ShopThread shop(realistic(answers, delayMs));
            const Radar catalogue(network, shop.url(), cachePath(QStringLiteral("bare"), round),
                                  [] { return ReferenceClock::now(); });
            const double ms =
                bareClient(network, shop.url(), catalogue.locations(), Radar::maxInFlight);
            Bench::figure("refresh.bare_client", ms, "ms",
                          QStringLiteral("floor: bare Qt client, the same GETs %1 at a time, "
                                         "bodies read and dropped")
                              .arg(Radar::maxInFlight));
        }

        // Frugal beside normal, against answers that list the stores nearby.
        for (const auto &[nearby, frugal, name] :
             {std::tuple{12, false, "normal_12"}, std::tuple{12, true, "frugal_12"},
              std::tuple{16, true, "frugal_16"}, std::tuple{1, true, "frugal_1"}}) {
            const FrugalRun run =
                frugalRefresh(network, cachePath(QString::fromLatin1(name), round), nearby,
                              frugalDelayMs, frugal);
            const QString what =
                QStringLiteral("%1 refresh, answers listing %2 stores, %3 ms each")
                    .arg(frugal ? QStringLiteral("frugal") : QStringLiteral("normal"))
                    .arg(nearby)
                    .arg(frugalDelayMs);
            const QByteArray id = QByteArrayLiteral("refresh.") + name;
            Bench::figure((id + "_requests").constData(), run.requests, "requests", what);
            Bench::figure((id + "_waves").constData(), run.waves, "waves", what);
            Bench::figure((id + "_wall").constData(), run.wallMs, "ms", what);
        }

        // The same refresh with the shop on the client's thread, as in the tests.
        {
            TestShop shop;
            if (!shop.start())
                Bench::fail(QStringLiteral("the test shop cannot listen on 127.0.0.1"));
            shop.setHandler(realistic(answers, delayMs));
            const RefreshRun run =
                refresh(network, shop.url(), cachePath(QStringLiteral("shared"), round));
            Bench::figure("refresh.wall_shop_same_thread", run.wallMs, "ms",
                          QStringLiteral("full refresh, the shop on the client's thread"));
        }
    }

    const double ideal = std::ceil(double(locationCount) / Radar::maxInFlight) * delayMs;
    Bench::figure("refresh.ideal", ideal, "ms",
                  QStringLiteral("ideal: ceil(%1 / %2) x %3 ms")
                      .arg(locationCount)
                      .arg(Radar::maxInFlight)
                      .arg(delayMs));
    Bench::figure("refresh.sequential_ideal", double(locationCount) * delayMs, "ms",
                  QStringLiteral("ideal of the sequential client: %1 x %2 ms")
                      .arg(locationCount)
                      .arg(delayMs));
    Bench::note(
        QStringLiteral("refresh: %1 ms (median of %2), ideal %3 ms, sequential client %4 ms; "
                       "at most %5 requests open at once")
            .arg(Bench::median(walls), 0, 'f', 1)
            .arg(walls.size())
            .arg(ideal, 0, 'f', 0)
            .arg(Bench::median(sequentials), 0, 'f', 1)
            .arg(maxOpen));
    Bench::note(QStringLiteral("answers: realistic fixture per location, %1 KB on average, %2 ms "
                               "delay each")
                    .arg(double(answerBytes) / double(answers.size()) / 1024.0, 0, 'f', 1)
                    .arg(delayMs));
    return 0;
}
