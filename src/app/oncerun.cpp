#include "app/oncerun.h"

#include "app/commandline.h"
#include "app/historyoutput.h"
#include "app/onceoutput.h"
#include "desktop/quitsignals.h"
#include "display/storefilter.h"
#include "display/traytext.h"
#include "model/appidentity.h"
#include "service/boundedcookiejar.h"
#include "service/tlsreadiness.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QtGlobal>

#include <csignal>
#include <cstdio>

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

void writeLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

} // namespace

namespace OnceRun {

int run(int argc, char **argv, const QUrl &shop, const CommandLine &options)
{
    // Qt's own diagnostics, such as the warning that Qt prints when a request that has just
    // failed is aborted as well: this mode's standard error carries the notice and its reason,
    // so they are held back; critical and fatal messages still go out. These are filter rules,
    // not a handler, so QT_LOGGING_RULES (which takes precedence) can turn a category back on,
    // the shop client's abholscout.shop among them.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n"
                                                    "*.warning=false"));
    QCoreApplication app(argc, argv);
    const QString executable = QString::fromLatin1(AppIdentity::executable);

    QNetworkAccessManager network;
    BoundedCookieJar::installOn(network); // the shop's cookies, bounded per host, as in the window
    Radar radar(network, shop, CacheFile::defaultPath(), Instants::systemClock());

    int interruptedBy = 0;
    // SIGINT, SIGTERM and SIGHUP reach the event loop as quitRequested().
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &radar,
                     [&radar, &interruptedBy](int signal) {
                         if (interruptedBy)
                             return;
                         interruptedBy = signal;
                         // The refresh still saves the cache and ends; after its end the
                         // signal is not dropped either: the event loop is about to quit.
                         radar.cancelRefresh();
                     });

    // A new tracker is never busy, so a refresh that does not start means the sales start lies
    // ahead: nothing is sent and the cache is left as it is.
    if (!radar.refresh()) {
        writeLine(stderr, QStringLiteral("%1: Verkaufsstart am %2 (deutsche Zeit); bis dahin "
                                         "wird nichts abgefragt.")
                              .arg(executable, TrayText::launchInGermany()));
        return beforeLaunch;
    }
    if (radar.busy()) {
        // Quit from the event loop, which the end of the refresh may precede.
        QObject::connect(&radar, &Radar::refreshFinished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        app.exec();
    }
    // The manager's network thread ends here, while Qt is whole: left to the end of the
    // process, it can tear down a TLS connection after the TLS backend has gone, and abort.
    network.clearConnectionCache();

    // A failed query of an https shop may have asked whether HTTPS can work here: its one line
    // comes before ours.
    TlsReadiness::waitForReport();

    // What is left (printing) may block on a full pipe: a quit signal now ends it at once.
    if (const int waiting = quitSignals.endAtOnce(); waiting && !interruptedBy)
        interruptedBy = waiting;
    if (interruptedBy) {
        writeLine(
            stderr,
            QStringLiteral("%1: abgebrochen (%2)").arg(executable, signalName(interruptedBy)));
        return 128 + interruptedBy;
    }

    if (radar.error()) {
        writeLine(stderr, *radar.error());
        const QString why = radar.failures().summary();
        if (!why.isEmpty())
            writeLine(stderr, QStringLiteral("%1: %2").arg(executable, why));
    }

    OnceOutput::Snapshot snapshot;
    snapshot.stores = StoreFilter::shown(radar.stores(), options.store, options.onlyAvailable,
                                         radar.now(), radar.pickups());
    snapshot.pickups = radar.pickups();
    snapshot.now = radar.now();
    snapshot.checked = radar.lastAttempt().value_or(radar.now());
    snapshot.notice = radar.error();
    snapshot.complete = radar.outcome() == Radar::Outcome::complete;
    snapshot.failures = radar.failures();
    snapshot.availableStores = radar.availableStores();
    snapshot.storeCount = int(radar.stores().size());
    snapshot.shop = radar.shop();
    // The refresh goes into the history as in the window; its JSON shows what that knows.
    snapshot.history = HistoryOutput::recordRefresh(radar.pickups(), radar.now());

    const bool colour = ::isatty(STDOUT_FILENO) && !qEnvironmentVariableIsSet("NO_COLOR");
    const QByteArray out =
        options.json ? OnceOutput::json(snapshot) : OnceOutput::table(snapshot, colour);
    // A reader that has gone makes the write fail (EPIPE) rather than end the program unheard.
    std::signal(SIGPIPE, SIG_IGN);
    // Every write checked: a result larger than stdio's buffer fails in fwrite() itself and
    // leaves nothing for fflush() to report (a full disk, a closed stdout, a reader gone).
    const bool written =
        std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout) == std::size_t(out.size());
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        writeLine(
            stderr,
            QStringLiteral("%1: Das Ergebnis konnte nicht geschrieben werden.").arg(executable));
        return notWritten;
    }

    if (radar.outcome() == Radar::Outcome::noData)
        return noData;
    return OnceOutput::anyAvailable(snapshot) ? available : noneAvailable;
}

} // namespace OnceRun
