// The idle window: CPU time and repaints of a window whose 128 readings are all fresh while only
// the one-second tick runs.
//
// 1. Baseline: an empty main window of the same size and a one-second single-shot timer re-armed
//    after each timeout, as the refresh loop has it, for the same time.
// 2. The real window (AbholscoutWindows::openWindow) with a cache of 128 fresh readings, the
//    automatic setting off, and the shop address a TestShop on 127.0.0.1 (its own thread) that
//    answers every location with every store: the refresh on show brings 128 fresh readings and
//    no notice. Then the loop's own 1 s timer runs for --seconds (default 60), twice: with the
//    search field focused as the window comes up, then with the focus taken away (a window in
//    the background), then with the window hidden (left running in the tray, the tray following
//    its tracker). Each time: CPU time per minute (CLOCK_PROCESS_CPUTIME_ID, all threads), ticks,
//    and paint events of every widget (one application-wide event filter).
// 3. Fast-driven: the loop stopped, its tick() called --fast-ticks times (default 300) with the
//    clock a second further each time and events processed after each; CPU per tick, times 60
//    for a minute, beside its floor, an empty timer tick (a 1 s timer re-armed and the same
//    event processing), and event-processing rounds alone, all taking turns in blocks.
// 4. A reading turns stale at a tick: once where its store thereby drops out of "Stores mit
//    Abholung" (the tile changes) and once where it does not; the widgets that repaint are listed
//    and sorted into the cell, the tile, what lies under them, and anything else.
// 5. All 128 readings turn stale at the same tick: paints and CPU time of that tick (ten times,
//    the median).
//
// Usage: bench_idle [--seconds S] [--baseline-seconds B] [--fast-ticks N] [--trace]
// --trace prints every layout request, update request, geometry change and paint event of the
// measured phases as it comes.

#include "benchsupport.h"

#include "display/storeorder.h"
#include "model/instant.h"
#include "model/store.h"
#include "model/variant.h"
#include "support/radartestaccess.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"
#include "tracker/refreshloop.h"
#include "tracker/settingsfiles.h"
#include "ui/abholscoutapp.h"
#include "ui/abholscouttray.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/dashboard.h"
#include "ui/matrix/cellview.h"
#include "ui/metrictile.h"
#include "ui/notifications.h"
#include "ui/style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPaintEvent>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Counts the paint events of every widget of the application.
class PaintLog : public QObject
{
public:
    QHash<QWidget *, int> counts;
    QHash<QWidget *, QRect> bounds; // what was painted, in the widget's own coordinates
    int total = 0;
    void reset()
    {
        counts.clear();
        bounds.clear();
        total = 0;
    }

    bool trace = false; // print layout, geometry and paint events as they come

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// "QLabel 'cellText' in cell_augsburg_MK2D4ZD/A": the class, its name, and the nearest named
// ancestor for those without one of their own or with a common one.
QString describe(QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" '") + widget->objectName() + u'\'';
    for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty()) {
            text += QStringLiteral(" in ") + up->objectName();
            break;
        }
    }
    return text;
}

bool PaintLog::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::Paint) {
        ++counts[widget];
        ++total;
        QRect &painted = bounds[widget];
        painted = painted.united(static_cast<QPaintEvent *>(event)->rect());
    }
    if (trace) {
        switch (event->type()) {
        case QEvent::Paint:
            Bench::note(QStringLiteral("trace: Paint %1 rect %2x%3")
                            .arg(describe(widget))
                            .arg(static_cast<QPaintEvent *>(event)->rect().width())
                            .arg(static_cast<QPaintEvent *>(event)->rect().height()));
            break;
        case QEvent::LayoutRequest:
        case QEvent::UpdateRequest:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            Bench::note(
                QStringLiteral("trace: %1 %2").arg(int(event->type())).arg(describe(widget)));
            break;
        default:
            break;
        }
    }
    return false;
}

// Runs the event loop for `ms`.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lets queued updates, layouts and paints of the last change run out.
void settle()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

bool isWithin(QWidget *widget, QWidget *root)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == root)
            return true;
    }
    return false;
}

struct Sorted
{
    int inCell = 0, inTile = 0, under = 0, other = 0;
    QStringList lines;
};

// Sorts the painted widgets: inside the cell, inside the tile, their ancestors (which paint the
// part of the changed region that lies on them, beneath the cell or tile), and anything else.
Sorted sortPaints(const PaintLog &log, QWidget *cell, QWidget *tile)
{
    Sorted sorted;
    QList<QWidget *> widgets = log.counts.keys();
    std::sort(widgets.begin(), widgets.end(),
              [](QWidget *a, QWidget *b) { return describe(a) < describe(b); });
    for (QWidget *widget : std::as_const(widgets)) {
        const int count = log.counts.value(widget);
        QString where;
        if (cell && isWithin(widget, cell)) {
            sorted.inCell += count;
            where = QStringLiteral("cell");
        } else if (tile && isWithin(widget, tile)) {
            sorted.inTile += count;
            where = QStringLiteral("tile");
        } else if ((cell && isWithin(cell, widget)) || (tile && isWithin(tile, widget))) {
            sorted.under += count;
            where = QStringLiteral("beneath");
        } else {
            sorted.other += count;
            where = QStringLiteral("OTHER");
        }
        const QRect painted = log.bounds.value(widget);
        sorted.lines << QStringLiteral("%1 x %2, %3x%4 of %5x%6 px [%7]")
                            .arg(count)
                            .arg(describe(widget))
                            .arg(painted.width())
                            .arg(painted.height())
                            .arg(widget->width())
                            .arg(widget->height())
                            .arg(where);
    }
    return sorted;
}

double cpuMsPerMinute(double cpuSeconds, double wallMs)
{
    return cpuSeconds * 1000.0 / (wallMs / 60000.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tray's notifications never reach the user's session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/abholscout-bench");
    QApplication app(argc, argv);
    Bench::requireLiveClock();
    AbholscoutApp::prepare();

    const QStringList arguments = QCoreApplication::arguments();
    const int seconds = Bench::intArgument(arguments, QStringLiteral("--seconds"), 60);
    const int baselineSeconds =
        Bench::intArgument(arguments, QStringLiteral("--baseline-seconds"), seconds);
    const int fastTicks = Bench::intArgument(arguments, QStringLiteral("--fast-ticks"), 300);
    const bool trace = arguments.contains(QStringLiteral("--trace"));

    QTemporaryDir folder;
    if (!folder.isValid())
        Bench::fail(QStringLiteral("no temporary folder"));
    SettingsFiles::setUserFolder(folder.path());

    PaintLog paints;
    app.installEventFilter(&paints);

    // 1. Baseline: an empty window and a bare one-second timer.
    double baselineCpuPerMinute = 0;
    {
        QMainWindow window;
        Style::applyLightPalette(&window);
        window.setCentralWidget(new QWidget);
        window.resize(Style::defaultWidth, Style::defaultHeight);
        window.show();
        runFor(1000);
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        int timeouts = 0;
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            ++timeouts;
            timer.start(RefreshLoop::tickMs);
        });
        timer.start(RefreshLoop::tickMs);
        const double cpu = Bench::cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(baselineSeconds * 1000);
        baselineCpuPerMinute =
            cpuMsPerMinute(Bench::cpuSeconds() - cpu, double(wall.nsecsElapsed()) / 1e6);
        Bench::figure("idle.baseline_cpu_per_minute", baselineCpuPerMinute, "ms/min",
                      QStringLiteral("baseline: empty window and a bare 1 s timer, %1 s real time")
                          .arg(baselineSeconds));
        Bench::note(QStringLiteral("baseline: %1 timeouts, %2 paint events")
                        .arg(timeouts)
                        .arg(paints.total));
    }

    // 2. The real window.
    const QByteArray answer = Bench::completeAnswer();
    Bench::ShopThread shop(
        [answer](const TestShop::Request &) { return TestShop::Answer::json(answer); });
    const QString cache = folder.filePath(QStringLiteral("stores-v2.json"));
    if (!CacheFile::save(cache, Bench::fullReadings(ReferenceClock::now())))
        Bench::fail(QStringLiteral("cannot write the cache file"));
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    AutomaticSetting automatic;
    automatic.setValue(false);
    const auto offset = std::make_shared<double>(0.0);
    const Clock clock = [offset] { return ReferenceClock::now() + Seconds(*offset); };

    AbholscoutWindows windows(network, automatic,
                              {shop.url(), cache, clock, Dashboard::LoopStart::whenShown});
    QWidget *window = windows.openWindow();
    Dashboard *dashboard = AbholscoutWindows::dashboardOf(window);
    Radar &radar = dashboard->radar();
    RefreshLoop &loop = dashboard->loop();
    int ticks = 0;
    QObject::connect(&loop, &RefreshLoop::ticked, &loop, [&ticks] { ++ticks; });

    // The refresh on show, then a moment for the window to come to rest.
    Bench::processUntil([&] { return radar.completed() == 16 && !radar.busy(); }, 30000);
    if (radar.outcome() != Radar::Outcome::complete || radar.pickups().size() != 128)
        Bench::fail(QStringLiteral("the refresh on show did not bring 128 readings cleanly"));
    runFor(2000);

    const QWidget *focus = QApplication::focusWidget();
    Bench::note(QStringLiteral("keyboard focus: %1; active window: %2")
                    .arg(focus ? describe(const_cast<QWidget *>(focus)) : QStringLiteral("none"))
                    .arg(QApplication::activeWindow() == window ? QStringLiteral("yes")
                                                                : QStringLiteral("no")));

    // The loop's own timer for `seconds`, first as the window comes up (the search field has
    // the keyboard focus, its text cursor blinks), then with the focus taken away, as for a
    // window left in the background.
    auto idle = [&](const QByteArray &id, const QString &what) {
        paints.reset();
        paints.trace = trace;
        ticks = 0;
        const QHash<QString, qint64> threadsBefore = Bench::threadCpuNs();
        const double cpu = Bench::cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        const double cpuUsed = Bench::cpuSeconds() - cpu;
        const double wallMs = double(wall.nsecsElapsed()) / 1e6;
        const QHash<QString, qint64> threadsAfter = Bench::threadCpuNs();
        for (auto it = threadsAfter.constBegin(); it != threadsAfter.constEnd(); ++it) {
            const double used = double(it.value() - threadsBefore.value(it.key())) / 1e6;
            if (used < 0.01)
                continue;
            Bench::note(QStringLiteral("%1 thread %2: %3 ms/min")
                            .arg(QString::fromLatin1(id), it.key())
                            .arg(used / (wallMs / 60000.0), 0, 'f', 2));
        }
        Bench::note(
            QStringLiteral("%1: %2 ms CPU per minute (baseline %3), %4 ticks, %5 paint events")
                .arg(what)
                .arg(cpuMsPerMinute(cpuUsed, wallMs), 0, 'f', 1)
                .arg(baselineCpuPerMinute, 0, 'f', 1)
                .arg(ticks)
                .arg(paints.total));
        Bench::figure((id + "cpu_per_minute").constData(), cpuMsPerMinute(cpuUsed, wallMs),
                      "ms/min",
                      QStringLiteral("window, 128 fresh readings, the loop's 1 s timer, %1 s real "
                                     "time, %2")
                          .arg(seconds)
                          .arg(what));
        Bench::figure((id + "ticks").constData(), ticks, "ticks",
                      QStringLiteral("ticks in that time (%1)").arg(what));
        Bench::figure((id + "paints_per_second").constData(), paints.total * 1000.0 / wallMs,
                      "paints",
                      QStringLiteral("paint events per second, all widgets (%1)").arg(what));
        const Sorted sorted = sortPaints(paints, nullptr, nullptr);
        for (const QString &line : sorted.lines)
            Bench::note(QString::fromLatin1(id) + QStringLiteral(" painted: ") + line);
    };
    idle("idle.", QStringLiteral("search field focused"));
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    settle();
    idle("idle.unfocused_", QStringLiteral("no keyboard focus"));
    // Hidden, as a watcher left running with its window closed to the tray: the tray follows its
    // tracker (offscreen the icon itself is not shown; its summary is kept all the same).
    {
        Notifications notifications;
        AbholscoutTray tray(windows, notifications);
        window->hide();
        settle();
        idle("idle.hidden_", QStringLiteral("window hidden, the tray following it"));
        window->show();
        settle();
    }

    // 3. Fast-driven ticks. Fresh readings first, so that none turns stale on the way.
    loop.stop();
    RadarTestAccess(radar).setPickups(Bench::fullReadings(radar.currentTime()));
    settle();
    runFor(200);
    {
        // The tick and its floor, an empty timer tick (re-arming a 1 s single-shot timer, as
        // the loop does, and one event-processing round), take turns in blocks, so that a
        // change in the machine's load falls on both alike.
        QTimer emptyTimer;
        emptyTimer.setSingleShot(true);
        emptyTimer.setTimerType(Qt::PreciseTimer);
        constexpr int block = 20;
        paints.reset();
        double tickCpu = 0, emptyCpu = 0, roundCpu = 0;
        int ticksDone = 0;
        while (ticksDone < fastTicks) {
            const int n = std::min(block, fastTicks - ticksDone);
            double cpu = Bench::cpuSeconds();
            for (int i = 0; i < n; ++i) {
                *offset += 1.0;
                loop.tick();
                QCoreApplication::processEvents();
            }
            tickCpu += Bench::cpuSeconds() - cpu;
            cpu = Bench::cpuSeconds();
            for (int i = 0; i < n; ++i) {
                emptyTimer.start(RefreshLoop::tickMs);
                QCoreApplication::processEvents();
            }
            emptyCpu += Bench::cpuSeconds() - cpu;
            cpu = Bench::cpuSeconds();
            for (int i = 0; i < n; ++i)
                QCoreApplication::processEvents();
            roundCpu += Bench::cpuSeconds() - cpu;
            ticksDone += n;
        }
        emptyTimer.stop();
        const double perTickMs = tickCpu * 1000.0 / fastTicks;
        const double emptyPerTickMs = emptyCpu * 1000.0 / fastTicks;
        const double basePerRoundMs = roundCpu * 1000.0 / fastTicks;
        const int tickPaints = paints.total;

        Bench::note(
            QStringLiteral("fast-driven: %1 us CPU per tick (an empty timer tick: %2 us; an event "
                           "round alone: %3 us), %4 ms per minute, %5 paint events in %6 ticks")
                .arg(perTickMs * 1000.0, 0, 'f', 1)
                .arg(emptyPerTickMs * 1000.0, 0, 'f', 1)
                .arg(basePerRoundMs * 1000.0, 0, 'f', 1)
                .arg(perTickMs * 60.0, 0, 'f', 2)
                .arg(tickPaints)
                .arg(fastTicks));
        Bench::figure(
            "idle.fast_tick_cpu", perTickMs * 1000.0, "us",
            QStringLiteral("CPU per driven tick incl. event processing (%1 ticks)").arg(fastTicks));
        Bench::figure("idle.fast_cpu_per_minute", perTickMs * 60.0, "ms/min",
                      QStringLiteral("the same, times 60 ticks a minute"));
        Bench::figure("idle.fast_empty_tick_cpu", emptyPerTickMs * 1000.0, "us",
                      QStringLiteral("floor: an empty timer tick (a 1 s single-shot timer "
                                     "re-armed, one event-processing round)"));
        Bench::figure("idle.fast_baseline_round_cpu", basePerRoundMs * 1000.0, "us",
                      QStringLiteral("baseline: CPU per event-processing round without a tick"));
        Bench::figure("idle.fast_paints_per_tick", double(tickPaints) / fastTicks, "paints",
                      QStringLiteral("paint events per driven tick, all widgets"));
        const Sorted sorted = sortPaints(paints, nullptr, nullptr);
        for (const QString &line : sorted.lines)
            Bench::note(QStringLiteral("fast phase painted: ") + line);
    }

    // 4. One reading turns stale at a tick.
    auto *tile = dashboard->findChild<MetricTile *>(QStringLiteral("tile3"));
    if (!tile)
        Bench::fail(QStringLiteral("no tile3"));
    const auto &variants = Variant::all();
    struct Case
    {
        const char *id;
        int storeIndex;
        bool tileChanges;
    };
    for (const Case &c :
         {Case{"idle.stale_tile_changes", 0, true}, Case{"idle.stale_tile_same", 1, false}}) {
        const Store store = StoreOrder::all().at(std::size_t(c.storeIndex));
        const Instant now = radar.currentTime();
        // The first variant available and due to turn stale at the next tick; the second one
        // available and fresh when the tile is to stay, else not available; the rest not available.
        for (std::size_t v = 0; v < variants.size(); ++v) {
            const bool dueStale = v == 0;
            const bool available = dueStale || (v == 1 && !c.tileChanges);
            RadarTestAccess(radar).setPickup(
                readingKey(store, variants[v]),
                {available ? QStringLiteral("Heute abholbar")
                           : QStringLiteral("Derzeit nicht verfügbar"),
                 available, dueStale ? now - Seconds(Radar::freshSeconds - 0.5) : now});
        }
        settle();
        runFor(200);
        settle();
        auto *cell = dashboard->findChild<CellView *>(
            QStringLiteral("cell_%1_%2").arg(store.id, variants[0].id));
        if (!cell || cell->state() != CellState::available)
            Bench::fail(QStringLiteral("the cell to turn stale is not shown as available"));
        const QString tileBefore = tile->value();

        paints.reset();
        paints.trace = trace;
        *offset += 1.0;
        loop.tick();
        settle();
        paints.trace = false;
        if (cell->state() != CellState::stale)
            Bench::fail(QStringLiteral("the reading did not turn stale"));
        if ((tile->value() != tileBefore) != c.tileChanges)
            Bench::fail(QStringLiteral("tile3 went from %1 to %2").arg(tileBefore, tile->value()));
        const Sorted sorted = sortPaints(paints, cell, tile);
        const QString what =
            QStringLiteral("%1 turns stale%2")
                .arg(cell->objectName(),
                     c.tileChanges
                         ? QStringLiteral(", tile3 %1 -> %2").arg(tileBefore, tile->value())
                         : QStringLiteral(", tile3 stays %1").arg(tileBefore));
        Bench::figure((QByteArray(c.id) + "_paints").constData(), paints.total, "paints",
                      what + QStringLiteral(": paint events in all"));
        Bench::figure((QByteArray(c.id) + "_widgets").constData(), double(paints.counts.size()),
                      "widgets", what + QStringLiteral(": widgets painted"));
        Bench::figure((QByteArray(c.id) + "_other").constData(), sorted.other, "paints",
                      what + QStringLiteral(
                                 ": paints outside the cell, the tile and what lies beneath them"));
        for (const QString &line : sorted.lines)
            Bench::note(QString::fromLatin1(c.id) + QStringLiteral(" painted: ") + line);

        // And the tick after it changes nothing again.
        paints.reset();
        *offset += 1.0;
        loop.tick();
        settle();
        Bench::figure((QByteArray(c.id) + "_next_tick_paints").constData(), paints.total, "paints",
                      QStringLiteral("paint events of the tick after that"));
    }

    // 5. All 128 readings turn stale at the same tick, as they do ten minutes after the last
    //    answer when the shop stops answering.
    //    Ten times over, each time from 128 fresh readings; the CPU figure is the median.
    {
        const QList<CellView *> cells = dashboard->findChildren<CellView *>();
        std::vector<double> cpuMs;
        for (int round = 0; round < 10; ++round) {
            const Instant now = radar.currentTime();
            RadarTestAccess(radar).setPickups(
                Bench::fullReadings(now - Seconds(Radar::freshSeconds - 0.5)));
            settle();
            runFor(100);
            settle();
            paints.reset();
            const double cpu = Bench::cpuSeconds();
            *offset += 1.0;
            loop.tick();
            settle();
            cpuMs.push_back((Bench::cpuSeconds() - cpu) * 1000.0);
            const auto stale = std::count_if(cells.begin(), cells.end(), [](CellView *cell) {
                return cell->state() == CellState::stale;
            });
            if (stale != 128)
                Bench::fail(QStringLiteral("%1 cells of 128 turned stale").arg(stale));
        }
        int cellsPainted = 0;
        for (CellView *cell : cells)
            cellsPainted += paints.counts.contains(cell) ? 1 : 0;
        Bench::figure("idle.all_stale_cpu", Bench::median(cpuMs), "ms",
                      QStringLiteral("all 128 readings turn stale at one tick: CPU of the tick and "
                                     "its paints (median of 10)"));
        Bench::figure(
            "idle.all_stale_paints", paints.total, "paints",
            QStringLiteral("all 128 readings turn stale at one tick: paint events in all"));
        Bench::figure("idle.all_stale_widgets", double(paints.counts.size()), "widgets",
                      QStringLiteral("all 128 readings turn stale at one tick: widgets painted"));
        Bench::figure("idle.all_stale_cells_painted", cellsPainted, "cells",
                      QStringLiteral("all 128 readings turn stale at one tick: cells painted (the "
                                     "ones in view)"));
    }
    return 0;
}
