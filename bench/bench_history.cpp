// The history file over 90 days of refreshes every five minutes, driven directly (no shop, no
// tracker): its size at the end, and what one refresh costs the writer thread (the transaction
// of record() and the summary read after it), over the whole run and over its last day.
//
// Each of the 128 cells is a two-state chain per refresh, with rates of a launch phone that
// comes in now and then: a cell that has nothing gets stock with probability 1/144 per refresh
// (about twice a day), and stock lasts 30 minutes on average (1/6 per refresh). One store query
// in 50 fails (no readings from that store in that refresh). With --daytime the app runs from
// 07:00 to 23:00 only, so every night's gap ends every run.
//
// Usage: bench_history [--days N] [--daytime] [--seed N]
#include "benchsupport.h"

#include "history/historydatabase.h"
#include "model/store.h"
#include "model/variant.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int days = Bench::intArgument(arguments, QStringLiteral("--days"), 90);
    const bool daytime = arguments.contains(QStringLiteral("--daytime"));
    QRandomGenerator random(quint32(Bench::intArgument(arguments, QStringLiteral("--seed"), 1)));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    auto owned = std::make_unique<HistoryDatabase>(path);
    HistoryDatabase &database = *owned;
    if (database.open() != HistoryProblem::none)
        return 1;

    struct Cell
    {
        QString store, variant;
        bool available = false;
    };
    std::vector<Cell> cells;
    for (const Store &store : Store::all()) {
        for (const Variant &variant : Variant::all())
            cells.push_back({store.id.toString(), variant.id, false});
    }

    const Instant start = Instants::fromDateTime(QDateTime(QDate(2026, 10, 23), QTime(0, 0)));
    const int steps = days * 288;
    std::vector<double> all, lastDay;
    qint64 readings = 0;
    for (int step = 0; step < steps; ++step) {
        const Instant now = start + Seconds(step * 300.0);
        const int hour = Instants::toDateTime(now).time().hour();
        for (Cell &cell : cells) { // the shop's stock moves whether or not anyone looks
            const double change = cell.available ? 1.0 / 6 : 1.0 / 144;
            if (random.generateDouble() < change)
                cell.available = !cell.available;
        }
        if (daytime && (hour < 7 || hour >= 23))
            continue;
        QList<Observation> observations;
        for (std::size_t s = 0; s < Store::all().size(); ++s) {
            if (random.bounded(50) == 0)
                continue; // this store's query failed
            for (std::size_t v = 0; v < Variant::all().size(); ++v) {
                const Cell &cell = cells[s * Variant::all().size() + v];
                observations.append({cell.store, cell.variant, cell.available, now});
            }
        }
        readings += observations.size();
        QElapsedTimer timer;
        timer.start();
        if (database.record(observations, now) != HistoryProblem::none)
            return 1;
        const HistorySummary summary = database.summary();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (summary.isEmpty())
            return 1;
        all.push_back(ms);
        if (step >= steps - 288)
            lastDay.push_back(ms);
    }

    // What a refresh costs the main thread: its readings turned into observations for the
    // writer, and the writer's summary compared with the one shown, 1000 times each.
    ReadingMap pickups;
    for (const Cell &cell : cells)
        pickups.insert(readingKey(cell.store, cell.variant),
                       Reading{QStringLiteral("Heute abholbar"), cell.available, start});
    const HistorySummary shown = database.summary();
    HistorySummary answer = shown;
    std::vector<double> mainThread;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<Observation> observations = HistoryDatabase::observations(pickups);
        const bool changed = answer != shown;
        mainThread.push_back(double(timer.nsecsElapsed()) / 1e3);
        if (observations.size() != 128 || changed)
            return 1;
    }

    HistoryProblem problem = HistoryProblem::none;
    const std::size_t runs = database.runs({}, start - Seconds(1), &problem).size();
    const auto fileSize = [&path] {
        qint64 bytes = 0;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            bytes += QFileInfo(path + suffix).size();
        return bytes;
    };
    const double sizeOpen = double(fileSize()) / (1024.0 * 1024.0);
    owned.reset(); // the last connection closes: the journal is written back and removed
    const double sizeClosed = double(fileSize()) / (1024.0 * 1024.0);
    std::sort(lastDay.begin(), lastDay.end());
    const QString mode =
        daytime ? QStringLiteral("07:00–23:00") : QStringLiteral("around the clock");
    const QString prefix =
        daytime ? QStringLiteral("history_daytime.") : QStringLiteral("history.");
    const auto id = [&prefix](const char *name) { return (prefix + QLatin1String(name)).toUtf8(); };
    Bench::figure(id("size").constData(), sizeClosed, "MiB",
                  QStringLiteral("file after %1 days, %2, closed").arg(days).arg(mode));
    Bench::figure(id("size_open").constData(), sizeOpen, "MiB",
                  QStringLiteral("the same while open, with its WAL and shared memory"));
    Bench::figure(id("runs").constData(), double(runs), "",
                  QStringLiteral("runs kept after %1 days, %2").arg(days).arg(mode));
    Bench::figure(id("refreshes").constData(), double(all.size()), "",
                  QStringLiteral("refreshes recorded (%1 readings)").arg(readings));
    Bench::figure(
        id("refresh_ms").constData(), Bench::median(all), "ms",
        QStringLiteral("one refresh on the writer: record() and summary(), median of all"));
    Bench::figure(id("refresh_ms_last_day").constData(), Bench::median(lastDay), "ms",
                  QStringLiteral("the same over the last day (file full)"));
    Bench::figure(id("refresh_ms_last_day_max").constData(), lastDay.empty() ? 0 : lastDay.back(),
                  "ms", QStringLiteral("slowest refresh of the last day"));
    Bench::figure(
        id("main_thread_us").constData(), Bench::median(mainThread), "µs",
        QStringLiteral("on the main thread per refresh: readings handed over, summary compared"));
    return problem == HistoryProblem::none ? 0 : 1;
}
