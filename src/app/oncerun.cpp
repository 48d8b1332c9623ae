#include "app/oncerun.h"

#include "app/commandline.h"
#include "app/historyoutput.h"
#include "app/onceoutput.h"
#include "desktop/quitsignals.h"
#include "display/storefilter.h"
#include "model/appidentity.h"
#include "model/launch.h"
#include "service/boundedcookiejar.h"
#include "service/tlsreadiness.h"
#include "tracker/cachefile.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTimeZone>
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

// The sales start as a clock in Germany shows it, e.g. "23.10.2026 um 00:00 Uhr".
QString launchInGermany()
{
    QTimeZone germany(QByteArrayLiteral("Europe/Berlin"));
    if (!germany.isValid()) // no time zone data: the offset that the sales start is given in
        germany = QTimeZone(2 * 3600);
    const QDateTime at = Instants::toDateTime(Launch::date()).toTimeZone(germany);
    return at.toString(QStringLiteral("dd.MM.yyyy 'um' HH:mm 'Uhr'"));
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
                         if (!radar.busy() || interruptedBy)
                             return;
                         interruptedBy = signal;
                         radar.cancelRefresh(); // the refresh still saves the cache and ends
                     });

    // A new tracker is never busy, so a refresh that does not start means the sales start lies
    // ahead: nothing is sent and the cache is left as it is.
    if (!radar.refresh()) {
        writeLine(stderr, QStringLiteral("%1: Verkaufsstart am %2 (deutsche Zeit); bis dahin "
                                         "wird nichts abgefragt.")
                              .arg(executable, launchInGermany()));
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
    std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout);
    // A result that could not be written counts as none for a script that acts on status 0.
    if (std::fflush(stdout) != 0)
        return noneAvailable;

    if (radar.outcome() == Radar::Outcome::noData)
        return noData;
    return OnceOutput::anyAvailable(snapshot) ? available : noneAvailable;
}

} // namespace OnceRun
