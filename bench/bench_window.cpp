// Start of the window and its memory over an hour of ticks; run by bench_start, which measures
// from before it creates this process, or alone.
//
// Creates the QApplication as the application does (Fusion, light palette), one real window
// (AbholscoutWindows::openWindow) whose tracker loads a cache file of 128 fresh readings, shows
// it offscreen and waits for the first paint of a matrix cell and the end of that paint pass.
// Then it drives the refresh loop through 3600 ticks, the clock one second further each time,
// processing events between ticks, and reports the resident memory (VmRSS) after the first
// paint, half way and at the end.
//
// The loop is not started (no refresh on show). Without --with-shop the automatic setting is
// off, so no tick refreshes and nothing goes over the network; the readings turn stale once,
// 600 s in. With --with-shop the setting is on and the shop address is a TestShop on 127.0.0.1
// in a process of its own (bench_shop, so that its record of requests stays out of this
// process's memory) that answers every location with the realistic answer at once, so the hour
// holds 12 refreshes (the first tick, then every 300 s). The refreshed readings are checked at
// the real time, which the moved clock leaves behind: they show as stale.
//
// With --bare it shows an empty main window of the same size instead: the floor of a Qt
// widget window's start and memory.
//
// Usage: bench_window [--cache FILE] [--ticks N] [--with-shop] [--bare]
// Without --cache a cache file is written to a temporary folder first, inside the timing.

#include "benchsupport.h"

#include "model/instant.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"
#include "tracker/refreshloop.h"
#include "tracker/settingsfiles.h"
#include "ui/abholscoutapp.h"
#include "ui/abholscoutwindows.h"
#include "ui/automaticsetting.h"
#include "ui/dashboard.h"
#include "ui/matrix/cellview.h"
#include "ui/style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Notes the first paint event of a matrix cell (or, for the bare window, of `target`), and the
// moment the event loop comes back after that paint pass.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(bool bare) : m_bare(bare) {}

    QWidget *target = nullptr;
    qint64 paintNs = -1;     // the first paint event, monotonic clock
    qint64 frameDoneNs = -1; // the paint pass of that frame has ended

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (paintNs < 0 && event->type() == QEvent::Paint) {
            const bool wanted =
                m_bare ? watched == target : qobject_cast<CellView *>(watched) != nullptr;
            if (wanted) {
                paintNs = Bench::monotonicNs();
                QTimer::singleShot(0, this, [this] { frameDoneNs = Bench::monotonicNs(); });
            }
        }
        return false;
    }

private:
    bool m_bare;
};

} // namespace

int main(int argc, char **argv)
{
    const qint64 mainNs = Bench::monotonicNs();
    const double processAtMainMs = Bench::msSinceProcessStart();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // As the application does: fontconfig begun before the QApplication, the fonts and date
    // formats once it knows it is the first instance. Not for the empty window.
    std::optional<AbholscoutApp::EarlyFontConfig> fontConfig;
    if (std::find_if(argv, argv + argc,
                     [](const char *a) { return std::strcmp(a, "--bare") == 0; }) == argv + argc)
        fontConfig.emplace();
    QApplication app(argc, argv);
    Bench::requireLiveClock();
    AbholscoutApp::prepare();
    std::optional<AbholscoutApp::StartWarmUp> warmUp;
    if (fontConfig)
        warmUp.emplace(&*fontConfig);

    const QStringList arguments = QCoreApplication::arguments();
    const bool bare = arguments.contains(QStringLiteral("--bare"));
    const bool withShop = arguments.contains(QStringLiteral("--with-shop"));
    const QString ticksText = Bench::argument(arguments, QStringLiteral("--ticks"));
    const int ticks = ticksText.isEmpty() ? 3600 : ticksText.toInt();

    // The user's own settings stay untouched.
    QTemporaryDir folder;
    if (!folder.isValid())
        Bench::fail(QStringLiteral("no temporary folder"));
    SettingsFiles::setUserFolder(folder.path());

    QString cache = Bench::argument(arguments, QStringLiteral("--cache"));
    if (cache.isEmpty() && !bare) {
        cache = folder.filePath(QStringLiteral("stores-v2.json"));
        if (!CacheFile::save(cache, Bench::fullReadings(ReferenceClock::now())))
            Bench::fail(QStringLiteral("cannot write the cache file"));
    } else if (withShop) {
        // Refreshes rewrite the cache: work on a copy.
        const QString copy = folder.filePath(QStringLiteral("stores-v2.json"));
        if (!QFile::copy(cache, copy))
            Bench::fail(QStringLiteral("cannot copy the cache file"));
        cache = copy;
    }

    FirstPaint firstPaint(bare);
    app.installEventFilter(&firstPaint);

    // The shop runs as a process of its own, so that what it records stays out of our memory.
    QProcess shop;
    QUrl shopUrl(QStringLiteral("http://127.0.0.1:9")); // never contacted without --with-shop
    if (withShop) {
        shop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shop.start(QStringLiteral(BENCH_SHOP), {});
        if (!shop.waitForStarted(10000) || !shop.waitForReadyRead(10000))
            Bench::fail(QStringLiteral("the shop process did not start"));
        shopUrl = QUrl(QString::fromUtf8(shop.readLine().trimmed()));
        if (shopUrl.host() != QLatin1String("127.0.0.1"))
            Bench::fail(QStringLiteral("the shop process gave no loopback address"));
    }

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    AutomaticSetting automatic;
    automatic.setValue(withShop);
    // The real clock, moved on by the ticks below.
    const auto offset = std::make_shared<double>(0.0);
    const Clock clock = [offset] { return ReferenceClock::now() + Seconds(*offset); };

    std::unique_ptr<QMainWindow> bareWindow;
    std::optional<AbholscoutWindows> windows;
    Dashboard *dashboard = nullptr;
    if (bare) {
        bareWindow = std::make_unique<QMainWindow>();
        Style::applyLightPalette(bareWindow.get());
        auto *central = new QWidget;
        bareWindow->setCentralWidget(central);
        firstPaint.target = central;
        bareWindow->resize(Style::defaultWidth, Style::defaultHeight);
        bareWindow->show();
    } else {
        windows.emplace(
            network, automatic,
            AbholscoutWindows::Setup{shopUrl, cache, clock, Dashboard::LoopStart::manually});
        dashboard = AbholscoutWindows::dashboardOf(windows->openWindow());
        if (!dashboard)
            Bench::fail(QStringLiteral("no dashboard"));
    }
    Bench::processUntil([&] { return firstPaint.frameDoneNs >= 0; }, 30000);
    const double processAtPaintMs = Bench::msSinceProcessStart();
    app.removeEventFilter(&firstPaint);

    const QString label = bare ? QStringLiteral("baseline: empty main window")
                               : QStringLiteral("window with 128 cached readings");
    const qint64 rssPaint = Bench::rssKb();
    // The start with a shop includes starting the shop's process: not a start figure.
    if (!withShop) {
        // For bench_start: the monotonic instant of the painted frame.
        std::printf("frame_done_monotonic_ns\t%lld\n",
                    static_cast<long long>(firstPaint.frameDoneNs));
        Bench::figure(bare ? "window.bare_main_to_frame" : "window.main_to_frame",
                      double(firstPaint.frameDoneNs - mainNs) / 1e6, "ms",
                      label + QStringLiteral(", main() to the first painted frame"));
        if (processAtMainMs >= 0)
            Bench::figure(
                bare ? "window.bare_process_to_frame_coarse" : "window.process_to_frame_coarse",
                processAtPaintMs, "ms",
                label + QStringLiteral(", process start (/proc, 10 ms ticks) to the frame"));
        Bench::figure(bare ? "window.bare_rss_first_frame" : "window.rss_first_frame",
                      double(rssPaint) / 1024.0, "MiB",
                      label + QStringLiteral(", VmRSS after the first frame"));
    }
    if (bare)
        return 0;

    Radar &radar = dashboard->radar();
    if (radar.pickups().size() != 128)
        Bench::fail(
            QStringLiteral("the cache gave %1 readings, not 128").arg(radar.pickups().size()));
    RefreshLoop &loop = dashboard->loop();
    int refreshes = 0;
    QObject::connect(&radar, &Radar::refreshFinished, &radar, [&refreshes] { ++refreshes; });

    qint64 rssHalf = -1;
    QElapsedTimer ticking;
    ticking.start();
    for (int tick = 1; tick <= ticks; ++tick) {
        *offset += 1.0;
        loop.tick();
        if (radar.busy())
            Bench::processUntil([&] { return !radar.busy(); }, 30000);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (tick == ticks / 2)
            rssHalf = Bench::rssKb();
    }
    const double tickingMs = double(ticking.nsecsElapsed()) / 1e6;
    const qint64 rssEnd = Bench::rssKb();

    const QString mode = withShop ? QStringLiteral("automatic on, loopback shop")
                                  : QStringLiteral("automatic off, no refresh");
    const QByteArray prefix = withShop ? "window.shop_" : "window.";
    if (withShop)
        Bench::figure("window.shop_rss_first_frame", double(rssPaint) / 1024.0, "MiB",
                      QStringLiteral("VmRSS after the first frame (%1)").arg(mode));
    Bench::figure((prefix + "rss_half").constData(), double(rssHalf) / 1024.0, "MiB",
                  QStringLiteral("VmRSS after %1 ticks (%2)").arg(ticks / 2).arg(mode));
    Bench::figure((prefix + "rss_ticks").constData(), double(rssEnd) / 1024.0, "MiB",
                  QStringLiteral("VmRSS after %1 ticks (%2)").arg(ticks).arg(mode));
    Bench::figure(
        (prefix + "rss_growth").constData(), double(rssEnd - rssPaint) / 1024.0, "MiB",
        QStringLiteral("VmRSS growth, first frame to %1 ticks (%2)").arg(ticks).arg(mode));
    Bench::figure(
        (prefix + "rss_growth_second_half").constData(), double(rssEnd - rssHalf) / 1024.0, "MiB",
        QStringLiteral("VmRSS growth, tick %1 to %2 (%3)").arg(ticks / 2).arg(ticks).arg(mode));
    Bench::figure((prefix + "tick_time").constData(), tickingMs * 1000.0 / ticks, "us",
                  QStringLiteral("wall time per driven tick incl. events (%1)").arg(mode));
    Bench::note(
        QStringLiteral("memory (%1): %2 MiB after the first frame, %3 MiB after %4 ticks, %5 MiB "
                       "after %6")
            .arg(mode)
            .arg(double(rssPaint) / 1024.0, 0, 'f', 2)
            .arg(double(rssHalf) / 1024.0, 0, 'f', 2)
            .arg(ticks / 2)
            .arg(double(rssEnd) / 1024.0, 0, 'f', 2)
            .arg(ticks));
    if (withShop) {
        Bench::figure("window.shop_refreshes", refreshes, "refreshes",
                      QStringLiteral("refreshes during the %1 ticks").arg(ticks));
        shop.closeWriteChannel(); // the shop ends when its input closes
        shop.waitForFinished(10000);
    }
    return 0;
}
