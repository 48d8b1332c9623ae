// Saving the cache file at three sizes: the catalogue's 128 readings, and 10,000 and 100,000
// entries (a file grown by foreign keys, which the tracker keeps and writes back). For each size
// the median of several runs of CacheFile::save into a temporary folder, of CacheFile::encode
// alone, and of the encoding as one QJsonObject built by insert() (the way the file was written
// before, quadratic in the number of members: kept as the baseline).
//
// Usage: bench_save [--runs N]   (default 5 per size and case)

#include "benchsupport.h"

#include "model/instant.h"
#include "model/reading.h"
#include "tracker/cachefile.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <vector>

namespace {

ReadingMap entries(int count)
{
    ReadingMap readings;
    readings.reserve(count);
    for (int i = 0; i < count; ++i) {
        readings.insert(QStringLiteral("store%1MK2D4ZD/A").arg(i),
                        Reading{QStringLiteral("Heute abholbar · Köln %1").arg(i), i % 3 == 0,
                                Instants::fromSeconds(814399200.0 + i * 0.25)});
    }
    return readings;
}

QByteArray oneObject(const ReadingMap &readings)
{
    QJsonObject object;
    for (auto it = readings.constBegin(); it != readings.constEnd(); ++it)
        object.insert(it.key(), it.value().toJson());
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    json.replace('/', "\\/");
    return json;
}

double medianMs(int runs, const std::function<void()> &body)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return Bench::median(samples);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = Bench::intArgument(app.arguments(), QStringLiteral("--runs"), 5);
    QTemporaryDir home;
    if (!home.isValid())
        Bench::fail(QStringLiteral("no temporary folder"));
    const QString path = home.filePath(QStringLiteral("Abholscout/stores-v2.json"));

    struct Size
    {
        int count;
        const char *id;
    };
    double save10k = 0, save100k = 0;
    for (const Size size : {Size{128, "128"}, Size{10000, "10k"}, Size{100000, "100k"}}) {
        const ReadingMap readings = entries(size.count);
        const double save = medianMs(runs, [&] {
            if (!CacheFile::save(path, readings))
                Bench::fail(QStringLiteral("save failed"));
        });
        const double encode = medianMs(runs, [&] { CacheFile::encode(readings); });
        // The quadratic baseline once at the largest size: it takes seconds there.
        const double baseline =
            medianMs(size.count > 10000 ? 1 : runs, [&] { oneObject(readings); });
        const QString label = QStringLiteral("%1 entries").arg(size.count);
        Bench::figure(QByteArray("save.save_").append(size.id).constData(), save, "ms",
                      QStringLiteral("CacheFile::save, ") + label);
        Bench::figure(QByteArray("save.encode_").append(size.id).constData(), encode, "ms",
                      QStringLiteral("CacheFile::encode, ") + label);
        Bench::figure(QByteArray("save.one_object_").append(size.id).constData(), baseline, "ms",
                      QStringLiteral("one QJsonObject by insert(), ") + label);
        if (size.count == 10000)
            save10k = save;
        if (size.count == 100000)
            save100k = save;
    }
    Bench::figure("save.ratio_100k_10k", save100k / save10k, "x",
                  QStringLiteral("save time, 100k entries over 10k entries"));
    return 0;
}
