/*
 * Sets up the tracker and its network for runs without a window, records readings and runs the
 * event loop. Members are built in the order the class declares them and destroyed in reverse, so
 * moving a declaration changes both start and end. exec() and the destructor both end the network,
 * and a shared flag lets just the first call act.
 */
#include "app/headlesssession.h"

#include "app/console.h"
#include "model/instant.h"
#include "service/boundedcookiejar.h"
#include "tracker/cachefile.h"
#include "tracker/cachesaver.h"

HeadlessSession::Diagnostics::Diagnostics()
{
    Console::holdBackDiagnostics();
    Console::installMessageHandler();
}

HeadlessSession::SavesDrained::~SavesDrained()
{
    CacheSaver::drain();
}

namespace {

// Returns its argument so that the jar is installed within the initializer list, before m_radar
// receives the manager.
QNetworkAccessManager &withBoundedCookies(QNetworkAccessManager &network)
{
    BoundedCookieJar::installOn(network);
    return network;
}

} // namespace

HeadlessSession::HeadlessSession(int &argc, char **argv, const QUrl &shop)
    : m_app(argc, argv), m_radar(withBoundedCookies(m_network), shop, CacheFile::defaultPath(),
                                 Instants::systemClock())
{
}

HeadlessSession::~HeadlessSession()
{
    endNetwork();
}

HistorySummary HeadlessSession::recordRefresh()
{
    HistoryDatabase database(HistoryDatabase::defaultPath());
    const HistoryProblem problem =
        database.record(HistoryDatabase::observations(m_radar.pickups()), m_radar.currentTime());
    HistoryDatabase::reportOnce(problem, HistoryDatabase::problemText(problem, database.path(),
                                                                      database.movedAside(),
                                                                      database.detail()));
    // A database that is not open yields an empty summary, so callers get a value even after a
    // failure.
    return database.isOpen() ? database.summary() : HistorySummary();
}

int HeadlessSession::exec()
{
    const int status = QCoreApplication::exec();
    endNetwork();
    return status;
}

void HeadlessSession::endNetwork()
{
    if (m_networkEnded)
        return;
    m_networkEnded = true;
    m_network.clearConnectionCache();
}
