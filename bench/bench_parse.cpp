// One answer: StoreAPI::parse of the realistic fixture (about 160 KB, twelve stores), and
// Radar::merge of its readings into an empty and into a full pickups map, beside the floor of
// QJsonDocument::fromJson of the same bytes. Each case runs many times, the cases taking turns;
// the figure is the median time of one run of it, and the throughput that median gives.
//
// "Full" is all 128 readings of the catalogue, checked a minute before the answer, so every
// reading of the answer replaces one (an in-place write, as in a refresh).
//
// Usage: bench_parse [--iterations N]   (default 1000, after 50 runs to warm up)

#include "benchsupport.h"

#include "model/instant.h"
#include "service/storeapi.h"
#include "support/radartestaccess.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <vector>

namespace {

constexpr int warmup = 50;

struct Case
{
    std::function<void()> prepare; // runs untimed before each run of body
    std::function<void()> body;
    std::vector<double> samples; // ms
};

// Runs the cases in turn, one run of each per iteration, so that a change in the machine's
// load falls on all of them alike; returns the median time of each in ms.
std::vector<double> medianMs(int iterations, std::vector<Case> &cases)
{
    for (Case &c : cases)
        c.samples.reserve(std::size_t(iterations));
    for (int i = 0; i < warmup + iterations; ++i) {
        for (Case &c : cases) {
            c.prepare();
            const auto start = std::chrono::steady_clock::now();
            c.body();
            const auto end = std::chrono::steady_clock::now();
            if (i >= warmup)
                c.samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    std::vector<double> medians;
    for (Case &c : cases)
        medians.push_back(Bench::median(c.samples));
    return medians;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--iterations"));
    const int iterations =
        at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : 1000;

    const QByteArray bytes = Bench::realisticFixture();
    const double megabytes = double(bytes.size()) / 1e6;
    const Instant checked = ReferenceClock::now();
    const ReadingMap full = Bench::fullReadings(checked - Seconds(60));

    QTemporaryDir folder;
    if (!folder.isValid())
        Bench::fail(QStringLiteral("no temporary folder"));
    QNetworkAccessManager network; // never used: merge sends nothing
    Radar radar(network, QUrl(QStringLiteral("http://127.0.0.1:9")),
                folder.filePath(QStringLiteral("stores-v2.json")),
                [] { return ReferenceClock::now(); });

    const ParseResult reference = StoreAPI::parse(bytes, checked);
    if (!reference.ok() || reference.readings.isEmpty())
        Bench::fail(QStringLiteral("the realistic fixture does not parse"));

    // Results land here, so that no run can be optimised away.
    qsizetype sink = 0;
    auto nothing = [] {};
    auto emptyMap = [&] { RadarTestAccess(radar).setPickups({}); };
    auto fullMap = [&] {
        RadarTestAccess(radar).setPickups(full);
        // Detach from `full` now, so that the timed merge does not pay for the copy.
        RadarTestAccess(radar).setPickup(full.constBegin().key(), full.constBegin().value());
    };

    std::vector<Case> cases{
        {nothing, [&] { sink += QJsonDocument::fromJson(bytes).object().size(); }, {}},
        {nothing, [&] { sink += StoreAPI::parse(bytes, checked).readings.size(); }, {}},
        {emptyMap,
         [&] {
             RadarTestAccess(radar).merge(StoreAPI::parse(bytes, checked).readings);
             sink += radar.pickups().size();
         },
         {}},
        {fullMap,
         [&] {
             RadarTestAccess(radar).merge(StoreAPI::parse(bytes, checked).readings);
             sink += radar.pickups().size();
         },
         {}},
        {emptyMap,
         [&] {
             RadarTestAccess(radar).merge(reference.readings);
             sink += radar.pickups().size();
         },
         {}},
        {fullMap,
         [&] {
             RadarTestAccess(radar).merge(reference.readings);
             sink += radar.pickups().size();
         },
         {}},
    };
    const std::vector<double> medians = medianMs(iterations, cases);
    const double floorMs = medians[0], parseMs = medians[1], emptyMs = medians[2],
                 fullMs = medians[3], mergeEmptyMs = medians[4], mergeFullMs = medians[5];

    const QString size = QStringLiteral("%1 KB").arg(double(bytes.size()) / 1024.0, 0, 'f', 1);
    Bench::figure("parse.fromjson", floorMs, "ms",
                  QStringLiteral("floor: QJsonDocument::fromJson of the fixture (%1)").arg(size));
    Bench::figure("parse.fromjson_rate", megabytes / (floorMs / 1000.0), "MB/s",
                  QStringLiteral("floor: fromJson throughput"));
    Bench::figure("parse.parse", parseMs, "ms", QStringLiteral("StoreAPI::parse of the fixture"));
    Bench::figure("parse.parse_rate", megabytes / (parseMs / 1000.0), "MB/s",
                  QStringLiteral("StoreAPI::parse throughput"));
    Bench::figure("parse.answer_empty", emptyMs, "ms",
                  QStringLiteral("parse + Radar::merge into an empty pickups map"));
    Bench::figure("parse.answer_empty_rate", megabytes / (emptyMs / 1000.0), "MB/s",
                  QStringLiteral("parse + merge (empty) throughput"));
    Bench::figure("parse.answer_full", fullMs, "ms",
                  QStringLiteral("parse + Radar::merge into a full pickups map (128, all older)"));
    Bench::figure("parse.answer_full_rate", megabytes / (fullMs / 1000.0), "MB/s",
                  QStringLiteral("parse + merge (full) throughput"));
    Bench::figure("parse.merge_empty", mergeEmptyMs * 1000.0, "us",
                  QStringLiteral("Radar::merge alone, into an empty map"));
    Bench::figure("parse.merge_full", mergeFullMs * 1000.0, "us",
                  QStringLiteral("Radar::merge alone, into a full map"));
    Bench::note(
        QStringLiteral("one answer: parse %1 ms, parse + merge %2 ms (empty) / %3 ms (full), "
                       "floor fromJson %4 ms; %5 / %6 MB/s (parse / floor)")
            .arg(parseMs, 0, 'f', 3)
            .arg(emptyMs, 0, 'f', 3)
            .arg(fullMs, 0, 'f', 3)
            .arg(floorMs, 0, 'f', 3)
            .arg(megabytes / (parseMs / 1000.0), 0, 'f', 1)
            .arg(megabytes / (floorMs / 1000.0), 0, 'f', 1));
    Bench::note(QStringLiteral("%1 iterations per case after %2 to warm up; %3 readings per answer "
                               "(check sum %4)")
                    .arg(iterations)
                    .arg(warmup)
                    .arg(reference.readings.size())
                    .arg(sink));
    return 0;
}
