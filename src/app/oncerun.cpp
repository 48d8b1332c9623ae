#include "app/oncerun.h"

#include "alerts/announcer.h"
#include "alerts/watchlist.h"
#include "app/commandline.h"
#include "app/console.h"
#include "app/headlesssession.h"
#include "app/report.h"
#include "desktop/quitsignals.h"
#include "display/refreshnotice.h"
#include "display/traytext.h"
#include "report/onceoutput.h"
#include "service/tlsreadiness.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

QString signalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("Signal %1").arg(signal);
    }
}

} // namespace

namespace OnceRun {

QString prelaunchLine()
{
    return QStringLiteral("Verkaufsstart am %1 (deutsche Zeit); bis dahin wird nichts abgefragt.")
        .arg(TrayText::launchInGermany());
}

QString waitLine(Instant until)
{
    // Hours and minutes on the 24-hour clock, as the German sentence around them writes them.
    return QStringLiteral("Der Shop bittet bis %1 zu warten; nichts abgefragt.")
        .arg(Instants::toDateTime(until).toString(QStringLiteral("HH:mm")));
}

QString notRecordedLine()
{
    return QStringLiteral(
        "Neu Abholbares konnte nicht vermerkt werden; der nächste Lauf meldet es wieder.");
}

int run(int argc, char **argv, const QUrl &shop, const CommandLine &options)
{
    // Qt's own diagnostics held back (this mode's standard error carries the notice and its
    // reason), the tracker on the window's cache, the quit signals; ended in one place.
    HeadlessSession session(argc, argv, shop);
    Radar &radar = session.radar();

    int interruptedBy = 0;
    // SIGINT, SIGTERM and SIGHUP reach the event loop as quitRequested().
    QObject::connect(&session.quitSignals(), &QuitSignals::quitRequested, &radar,
                     [&radar, &interruptedBy](int signal) {
                         if (interruptedBy)
                             return;
                         interruptedBy = signal;
                         // The refresh still saves the cache and ends; after its end the
                         // signal is not dropped either: the event loop is about to quit.
                         radar.cancelRefresh();
                     });

    // The cells that the cache holds as fresh and available before the refresh, for
    // --changed.
    const QSet<QString> before =
        Announcer::availableCells(radar.pickups(), radar.stores(), radar.currentTime());
    radar.setFrugal(options.frugal);
    // --max-age: a complete refresh of the account (a window, --watch, the last cron run) at
    // most that old is printed from the cache as if this run had made it, without a request.
    bool fromCache = false;
    if (radar.live() && options.maxAge) {
        if (const std::optional<Instant> started = radar.completeRefreshWithin(*options.maxAge))
            fromCache = radar.adoptRefresh(*started);
    }
    // An earlier refresh of the account was asked to wait, and that wait is kept beside the
    // cache: nothing is sent before its end. The line is said whatever --quiet: it is why this
    // run did nothing.
    if (radar.live() && !fromCache) {
        if (const std::optional<Instant> until = radar.waitUntil()) {
            Console::error(waitLine(*until));
            return shopWaits;
        }
    }
    // A new tracker is never busy, so a refresh that does not start means the sales start lies
    // ahead: nothing is sent and the cache is left as it is.
    if (!fromCache && !radar.refresh()) {
        if (!options.quiet)
            Console::error(prelaunchLine());
        return beforeLaunch;
    }
    if (radar.busy()) {
        // Quit from the event loop, which the end of the refresh may precede.
        QObject::connect(&radar, &Radar::refreshFinished, &session.app(), &QCoreApplication::quit,
                         Qt::QueuedConnection);
        session.exec();
    }
    session.endNetwork();

    // A failed query of an https shop may have asked whether HTTPS can work here: its one line
    // comes before ours.
    TlsReadiness::waitForReport();

    // What is left (printing) may block on a full pipe: a quit signal now ends it at once.
    if (const int waiting = session.quitSignals().endAtOnce(); waiting && !interruptedBy)
        interruptedBy = waiting;
    if (interruptedBy) {
        Console::error(QStringLiteral("abgebrochen (%1)").arg(signalName(interruptedBy)));
        return 128 + interruptedBy;
    }

    // The notice of a partial refresh and its reason are news for a person, which --quiet
    // holds back; that the shop gave no data at all is an error.
    const bool noDataAtAll = radar.outcome() == Radar::Outcome::noData;
    const std::optional<QString> notice = RefreshNotice::of(radar.outcome());
    if (notice && (noDataAtAll || !options.quiet)) {
        Console::error(*notice);
        const QString why = radar.failures().summary();
        if (!why.isEmpty())
            Console::error(why);
    }

    const std::optional<QSet<QString>> newlyAvailable =
        Announcer::availableCells(radar.pickups(), radar.stores(), radar.now()) - before;
    const std::unique_ptr<const WatchList> watchList =
        options.watched ? std::make_unique<const WatchList>() : nullptr;
    OnceOutput::Snapshot snapshot =
        Report::snapshotOf(radar, options, newlyAvailable, watchList.get());
    // The refresh goes into the history as in the window; its JSON shows what that knows.
    snapshot.history = session.recordRefresh();
    // --changed without news prints nothing, so that cron has nothing to mail.
    const bool printed = !(options.changed && !Report::hasCells(snapshot));
    if (printed) {
        if (!Report::write(Report::render(snapshot, options, false))) {
            Console::resultNotWritten();
            return notWritten;
        }
    }
    // The news of --changed are measured against the cache: one that does not hold them has
    // the next run tell them again, which a wrapper must be able to tell from news on record.
    if (options.changed && printed && !radar.cacheSaved()) {
        Console::error(notRecordedLine());
        return notRecorded;
    }

    if (noDataAtAll)
        return noData;
    return OnceOutput::anyAvailable(snapshot) ? available : noneAvailable;
}

} // namespace OnceRun
