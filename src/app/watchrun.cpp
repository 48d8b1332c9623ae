#include "app/watchrun.h"

#include "alerts/alerts.h"
#include "app/commandline.h"
#include "app/console.h"
#include "app/headlesssession.h"
#include "app/oncerun.h"
#include "app/outputqueue.h"
#include "app/report.h"
#include "desktop/notificationsink.h"
#include "display/matrixlayout.h"
#include "display/refreshnotice.h"
#include "display/storeorder.h"
#include "push/pushdelivery.h"
#include "push/pushsink.h"
#include "tracker/refreshloop.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>

#include <optional>

namespace WatchRun {

int run(int argc, char **argv, const QUrl &shop, const CommandLine &commandLine)
{
    // As --once's: the tracker on the window's cache, the quit signals; ended in one place.
    HeadlessSession session(argc, argv, shop);
    QCoreApplication &app = session.app();
    Radar &radar = session.radar();
    radar.setFrugal(commandLine.frugal);

    // Every refresh prints what it turned available, as --changed does.
    CommandLine options = commandLine;
    options.changed = true;

    // The desktop notifications of the window's watch list, by the window's rules, without a
    // window to bring forward and without a browser to open: no shop page, so the notification
    // offers no way there. The same news go to the user's push targets, once per cell however
    // many processes of the account watch; the delivery first, since the sink sends through it.
    PushDelivery delivery;
    Alerts alerts(StoreOrder::all(), MatrixLayout::columns());
    WatchList &watchList = alerts.watchList();
    alerts.addSink(std::make_unique<NotificationSink>(alerts));
    PushSink &push = alerts.addSink(std::make_unique<PushSink>(delivery));
    // Before the announcer's own handler of the same signal: the watch list is read again
    // before each refresh's news, so that the window's latest choices count.
    QObject::connect(&radar, &Radar::refreshFinished, &watchList,
                     [&watchList] { watchList.reload(); });
    alerts.watch(radar);
    push.follow(radar);

    // The results never hold up the watch: they wait for a slow reader on a thread of their
    // own, and a reader gone ends the watch (below).
    OutputQueue output;

    bool stopping = false;
    QSet<QString> before; // what the running refresh found fresh and available at its start
    QObject::connect(&radar, &Radar::busyChanged, &app, [&radar, &before] {
        if (radar.busy())
            before = Announcer::availableCells(radar.pickups(), radar.stores(), radar.now());
    });
    QString lastTold;
    QObject::connect(&radar, &Radar::refreshFinished, &app, [&] {
        // Every refresh goes into the history as in the window, the one a signal cancels too.
        const HistorySummary history = session.recordRefresh();
        if (stopping)
            return; // what a cancelled refresh brought is saved, but not news
        // A notice and its reason are told when they differ from the last refresh's, not every
        // five minutes; --quiet holds back all but the shop's giving no data at all.
        QString told;
        if (const std::optional<QString> notice = RefreshNotice::of(radar.outcome())) {
            told = *notice;
            if (const QString why = radar.failures().summary(); !why.isEmpty())
                told += u'\n' + why;
        }
        const bool noDataAtAll = radar.outcome() == Radar::Outcome::noData;
        if (!told.isEmpty() && told != lastTold && (noDataAtAll || !options.quiet))
            Console::error(told);
        lastTold = told;

        const QSet<QString> now =
            Announcer::availableCells(radar.pickups(), radar.stores(), radar.now());
        OnceOutput::Snapshot snapshot =
            Report::snapshotOf(radar, options, now - before, &watchList);
        snapshot.history = history;
        if (Report::hasCells(snapshot))
            output.write(Report::render(snapshot, options, true));
    });

    RefreshLoop loop(radar, [] { return true; });
    // When refusals lengthen the interval, one line says when the next refresh comes, once per
    // change, after the notice of the refresh it follows; --quiet holds it back with that notice,
    // unless the shop gave no data at all. The time on the 24-hour clock, as the German sentence
    // around it writes it. Back at five minutes, the refreshes speak for themselves.
    QObject::connect(&loop, &RefreshLoop::intervalChanged, &app, [&] {
        const std::optional<Instant> next = loop.backedOffUntil();
        if (stopping || !next)
            return;
        if (radar.outcome() == Radar::Outcome::noData || !options.quiet)
            Console::error(RefreshNotice::nextAttempt(*next, QLocale(QLocale::German)));
    });
    int status = stopped;
    const auto stop = [&](int withStatus) {
        if (stopping)
            return;
        stopping = true;
        status = withStatus;
        // The refresh that the stop cancels still saves, silently.
        alerts.silence();
        loop.stop();
        QCoreApplication::quit();
    };
    QObject::connect(&session.quitSignals(), &QuitSignals::quitRequested, &app, [&stop](int) {
        stop(stopped); // the user is leaving
    });
    // Whoever read the results has gone (or the disk is full): later news would be lost unseen.
    QObject::connect(&output, &OutputQueue::failed, &app, [&stop] { stop(notWritten); });

    if (!radar.live() && !options.quiet)
        Console::error(OnceRun::prelaunchLine());
    loop.start();
    session.exec(); // and the network's end
    if (status == notWritten) {
        Console::resultNotWritten();
        return status;
    }
    // A reader that reads gets the last results whole; one that does not holds up the end by
    // a second at most, and the rest is dropped.
    output.finish(1000);
    // What the last refreshes claimed goes out; a target that does not answer holds up the end
    // by a few seconds at most.
    push.settle(1000);
    delivery.finish(3000);
    return status;
}

} // namespace WatchRun
