#include "tracker/radar.h"

#include "model/batch.h"
#include "model/variant.h"
#include "service/fetch.h"
#include "service/fulfilment.h"
#include "tracker/cachefile.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>

namespace {

// "<pid>-<a number drawn once per process>-<the tracker's number in it>": the pid alone may come
// back for a later process, the drawn number tells the two apart.
QString newTrackerId()
{
    static const quint64 process = QRandomGenerator::system()->generate64();
    static std::atomic<quint64> trackers = 0;
    return QStringLiteral("%1-%2-%3")
        .arg(QCoreApplication::applicationPid())
        .arg(process, 16, 16, QLatin1Char('0'))
        .arg(++trackers);
}

} // namespace

Radar::Radar(QNetworkAccessManager &network, QUrl shop, QString cachePath, Clock clock,
             QObject *parent)
    : Radar(network, ShopProtocol::standard(), std::move(shop), std::move(cachePath),
            std::move(clock), Catalogue::standard(), parent)
{
}

Radar::Radar(QNetworkAccessManager &network, QUrl shop, QString cachePath, Clock clock,
             Catalogue catalogue, QObject *parent)
    // Copied, not moved: the order in which the arguments are made is unspecified.
    : Radar(network, std::make_shared<const FulfilmentProtocol>(catalogue), std::move(shop),
            std::move(cachePath), std::move(clock), catalogue, parent)
{
}

Radar::Radar(QNetworkAccessManager &network, std::shared_ptr<const ShopProtocol> protocol,
             QUrl shop, QString cachePath, Clock clock, Catalogue catalogue, QObject *parent)
    : QObject(parent), m_network(network), m_shop(std::move(shop)),
      m_shopAddress(m_shop
                        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                                  QUrl::RemoveFragment)
                        .toString()),
      m_cache(std::move(cachePath)), m_clock(std::move(clock)), m_catalogue(std::move(catalogue)),
      m_stores(m_catalogue.stores), m_now(m_clock()), m_trackerId(newTrackerId()),
      m_protocol(std::move(protocol)), m_saver(m_cache)
{
    if (std::optional<ReadingMap> cached = CacheFile::load(m_cache))
        m_pickups = std::move(*cached);
    readStoredWait();
    connect(&m_saver, &CacheSaver::finished, this, &Radar::completeSave);
}

Radar::~Radar()
{
    // Running requests are aborted silently with their Fetch objects; nothing is saved.
    for (Fetch *fetch : std::as_const(m_running))
        fetch->disconnect(this);
}

QStringList Radar::locations() const
{
    QStringList zips;
    for (const Store &store : m_stores)
        zips.append(store.zip.toString());
    std::sort(zips.begin(), zips.end());
    zips.erase(std::unique(zips.begin(), zips.end()), zips.end());
    return zips;
}

void Radar::setPickups(const ReadingMap &pickups)
{
    m_pickups = pickups;
    m_availableChecksStale = true;
    Q_EMIT pickupsChanged();
}

void Radar::setPickup(const QString &key, const Reading &reading)
{
    m_pickups.insert(key, reading);
    m_availableChecksStale = true;
    Q_EMIT pickupChanged(key);
    Q_EMIT pickupsChanged();
}

void Radar::setStatus(const RefreshStatus &status)
{
    if (m_status == status)
        return;
    const RefreshStatus before = std::exchange(m_status, status);
    if (before.busy != status.busy)
        Q_EMIT busyChanged();
    if (before.outcome != status.outcome)
        Q_EMIT outcomeChanged();
    if (before.failures != status.failures)
        Q_EMIT failuresChanged();
    if (before.completed != status.completed)
        Q_EMIT completedChanged();
    if (before.planned != status.planned)
        Q_EMIT plannedChanged();
    if (before.lastAttempt != status.lastAttempt)
        Q_EMIT lastAttemptChanged();
    Q_EMIT statusChanged();
}

bool Radar::restore(const ReadingMap &readings, const RefreshStatus &status)
{
    if (m_status.busy)
        return false;
    setPickups(readings);
    RefreshStatus restored = status;
    restored.busy = false;
    setStatus(restored);
    return true;
}

void Radar::updateNow()
{
    setNow(m_clock());
}

void Radar::setNow(Instant now)
{
    if (m_now == now)
        return;
    m_now = now;
    Q_EMIT nowChanged();
}

std::optional<Instant> Radar::waitUntil() const
{
    if (m_notBefore && StoreAPI::waitHolds(*m_notBefore, m_now))
        return m_notBefore;
    return std::nullopt;
}

void Radar::readStoredWait()
{
    adoptWait(CacheFile::loadWait(m_cache));
}

void Radar::adoptWait(const std::optional<CacheFile::ShopWait> &wait)
{
    if (!wait || wait->shop != m_shopAddress)
        return;
    const Instant current = m_clock();
    if (!StoreAPI::waitHolds(wait->notBefore, current))
        return; // over, or from a clock that has been set back since
    if (m_notBefore && StoreAPI::waitHolds(*m_notBefore, current) &&
        *m_notBefore >= wait->notBefore)
        return;
    m_notBefore = wait->notBefore;
}

std::optional<Instant> Radar::keptRefreshStart(bool othersOnly) const
{
    const std::optional<CacheFile::RefreshMark> mark = CacheFile::loadRefresh(m_cache);
    if (!mark || mark->shop != m_shopAddress || (othersOnly && mark->tracker == m_trackerId))
        return std::nullopt;
    if (mark->started > m_clock())
        return std::nullopt; // dated ahead: a clock that ran fast, or one set back since
    return mark->started;
}

std::optional<Instant> Radar::completeRefreshWithin(double seconds) const
{
    const std::optional<Instant> started = keptRefreshStart(false);
    if (!started || (m_clock() - *started).count() > seconds)
        return std::nullopt;
    return started;
}

std::optional<Instant> Radar::othersRefreshWithin(double seconds) const
{
    const std::optional<Instant> started = keptRefreshStart(true);
    if (!started || (m_clock() - *started).count() >= seconds)
        return std::nullopt;
    return started;
}

bool Radar::adoptRefresh(Instant started)
{
    setNow(m_clock());
    if (m_status.busy)
        return false;
    const std::optional<ReadingMap> file = CacheFile::load(m_cache);
    if (!file)
        return false;
    readStoredWait();
    // Busy for the while, as a refresh that asks no one: whoever notes what a refresh starts
    // from (the news of the announcer and of --watch) sees this one too.
    setStatus({.busy = true, .lastAttempt = started});
    const Instant current = m_clock();
    for (auto it = file->constBegin(); it != file->constEnd(); ++it) {
        const auto stored = m_pickups.constFind(it.key());
        if (stored == m_pickups.constEnd() ||
            (it->checked <= current && replaces(it.value(), *stored, current)))
            setPickup(it.key(), it.value());
    }
    m_updated.clear();
    m_lastRefusal = Refusal::none;
    setStatus({.busy = false, .outcome = Outcome::complete, .lastAttempt = started});
    Q_EMIT refreshFinished();
    return true;
}

std::optional<CacheFile::ShopWait> Radar::waitToKeep() const
{
    if (!m_notBefore)
        return std::nullopt;
    return CacheFile::ShopWait{m_shopAddress, *m_notBefore};
}

bool Radar::live() const
{
    return m_catalogue.isLive(m_now);
}

bool Radar::fresh(const Reading &reading) const
{
    return isFresh(reading, m_now);
}

bool Radar::isFresh(const Reading &reading, Instant now)
{
    return Freshness::isFresh(reading, now);
}

int Radar::availableStores() const
{
    // The same as counting Freshness::hasFreshPickup over the stores.
    if (m_availableChecksStale) {
        m_availableChecks.assign(m_stores.size(), {});
        for (std::size_t i = 0; i < m_stores.size(); ++i) {
            for (const Variant &variant : m_catalogue.variants) {
                const auto it = m_pickups.constFind(readingKey(m_stores[i], variant));
                if (it != m_pickups.constEnd() && it->available)
                    m_availableChecks[i].append(it->checked);
            }
        }
        m_availableChecksStale = false;
    }
    return int(std::count_if(m_availableChecks.begin(), m_availableChecks.end(),
                             [this](const QVarLengthArray<Instant, 8> &checks) {
                                 return std::any_of(checks.begin(), checks.end(),
                                                    [this](Instant checked) {
                                                        return Freshness::isFresh(checked, m_now);
                                                    });
                             }));
}

bool Radar::refresh()
{
    setNow(m_clock());
    if (!live() || m_status.busy)
        return false;

    // Cleared before the first notification, so that a reader who cancels from one is heard.
    m_cancelled = false;
    m_updated.clear();
    m_failing = {};
    m_takenIn = 0;
    m_read.clear();
    m_frugalRun = nextRefreshFrugal();
    m_refusedNow = false;
    m_refusalNow = Refusal::none;
    m_locations = locations();
    setStatus({.busy = true, .planned = m_locations.size(), .lastAttempt = m_now});

    m_nextIndex = 0;
    const qsizetype first = std::min<qsizetype>(maxInFlight, m_locations.size());
    for (qsizetype i = 0; i < first; ++i)
        startNext();
    if (m_running.isEmpty())
        finishRefresh();
    return true;
}

void Radar::cancelRefresh()
{
    if (!m_status.busy)
        return;
    if (m_saver.isRunning()) { // the querying is over, the save under way
        completeSave(m_saver.wait());
        return;
    }
    m_cancelled = true;
    // Called by a reader while a batch is being taken in: that batch's own check stops the rest.
    if (m_takingIn)
        return;
    // The aborted request ends at once with an empty batch; taking it in stops the rest.
    if (!m_running.isEmpty()) {
        m_running.first()->abort();
    } else if (m_queued > 0) {
        // Between a batch and the start of the next query: nothing left to take in.
        stopQuerying();
        finishRefresh();
    }
}

void Radar::startNext()
{
    start(m_locations.at(m_nextIndex++));
}

bool Radar::covered(const QString &location) const
{
    bool any = false;
    for (const Store &store : m_stores) {
        if (store.zip != location)
            continue;
        any = true;
        for (const Variant &variant : m_catalogue.variants) {
            if (!m_read.contains(readingKey(store, variant)))
                return false;
        }
    }
    return any;
}

void Radar::skipCovered()
{
    if (!m_frugalRun)
        return;
    qsizetype skipped = 0;
    while (m_nextIndex < m_locations.size() && covered(m_locations.at(m_nextIndex))) {
        ++m_nextIndex;
        ++skipped;
    }
    if (skipped == 0)
        return;
    RefreshStatus planned = m_status;
    planned.planned -= skipped;
    setStatus(planned);
}

void Radar::start(const QString &location)
{
    Fetch *fetch =
        StoreAPI::fetch(m_network, m_protocol, m_shop, location, this, m_clock, m_fetchLimits);
    m_running.append(fetch);
    connect(fetch, &Fetch::finished, this,
            [this, fetch](const Batch &batch) { takeIn(fetch, batch); });
}

void Radar::queueNext()
{
    // Started from the event loop, not from inside the end of the query before it: Qt 6.4,
    // handed a request while it winds down a connection that dropped mid-answer, may never
    // send that request and yet report it done.
    // The location is taken now, so that the next batch taken in meanwhile moves on past it.
    ++m_queued;
    QMetaObject::invokeMethod(
        this,
        [this, round = m_round, location = m_locations.at(m_nextIndex++)] {
            if (round != m_round)
                return; // that querying has stopped
            --m_queued;
            start(location);
        },
        Qt::QueuedConnection);
}

void Radar::takeIn(Fetch *fetch, const Batch &batch)
{
    m_running.removeOne(fetch);
    fetch->deleteLater();

    if (batch.notBefore)
        m_notBefore = batch.notBefore;
    ++m_takenIn;
    if (batch.failure)
        m_failing.add(batch.failure);
    if (batch.failure.kind == QueryFailure::Kind::refused) {
        m_refusedNow = true;
        const int status = batch.failure.status;
        if ((status == 403 || status == 429) && !batch.notBefore)
            m_refusalNow = Refusal::withoutWait;
        else if (m_refusalNow == Refusal::none)
            m_refusalNow = Refusal::withWait;
    }
    if (m_frugalRun) {
        for (auto it = batch.readings.constBegin(); it != batch.readings.constEnd(); ++it)
            m_read.insert(it.key());
    }
    m_takingIn = true;
    RefreshStatus counted = m_status;
    ++counted.completed;
    setStatus(counted);
    merge(batch.readings);
    m_takingIn = false;
    // A batch that asks to wait (a 503 with Retry-After as well as a refusal) ends the querying:
    // the rest would only be asked against the shop's request.
    const bool mustWait = batch.notBefore && *batch.notBefore > m_clock();
    if (batch.endsRefresh || mustWait || m_cancelled)
        stopQuerying();
    else if (skipCovered(); m_nextIndex < m_locations.size())
        queueNext();

    if (m_running.isEmpty() && m_queued == 0)
        finishRefresh();
}

void Radar::merge(const ReadingMap &readings)
{
    // A held reading stamped after the current time came from a clock that ran fast (or a
    // foreign file): it never wins against an answer that has just arrived.
    const Instant current = m_clock();
    for (auto it = readings.constBegin(); it != readings.constEnd(); ++it) {
        const auto stored = m_pickups.constFind(it.key());
        if (stored == m_pickups.constEnd() || replaces(it.value(), *stored, current)) {
            setPickup(it.key(), it.value());
            if (m_status.busy)
                m_updated.insert(it.key());
        }
    }
}

void Radar::stopQuerying()
{
    // Late batches are discarded: disconnect first, so aborting reports nothing back.
    m_queued = 0;
    ++m_round;
    const QList<Fetch *> running = std::exchange(m_running, {});
    for (Fetch *fetch : running) {
        fetch->disconnect(this);
        fetch->abort();
        fetch->deleteLater();
    }
}

void Radar::finishRefresh()
{
    // The readings this refresh stored. Counting the entries checked since lastAttempt instead
    // would count readings stamped by a fast clock as new, and none after the clock was set
    // back during the refresh.
    const qsizetype updated = m_updated.size();
    m_updated.clear();
    const qsizetype expected = qsizetype(m_stores.size() * m_catalogue.variants.size());
    const Outcome outcome = updated == 0         ? Outcome::noData
                            : updated < expected ? Outcome::partial
                                                 : Outcome::complete;
    RefreshStatus ended = m_status;
    ended.outcome = outcome;
    if (outcome != Outcome::complete) {
        ended.failures = std::exchange(m_failing, {});
        ended.failures.queries = int(m_status.planned);
        ended.failures.notQueried = std::max(0, ended.failures.queries - m_takenIn);
        ended.failures.unknownCells = int(expected - updated);
    }
    m_failing = {};
    m_read.clear();
    // A refusal makes the following refreshes frugal, until one passes without.
    m_refusedLast = m_refusedNow;
    m_lastRefusal = m_refusalNow;
    setStatus(ended);

    // The save merges what other trackers wrote meanwhile; it runs off the main thread, unless
    // the refresh is being cancelled (the window or the program is ending), and busy stays true
    // until it is done.
    // A complete refresh is kept on record beside the cache, so that the other trackers of the
    // account leave out their automatic refresh while it is recent.
    std::optional<CacheFile::RefreshMark> complete;
    if (outcome == Outcome::complete && ended.lastAttempt)
        complete = CacheFile::RefreshMark{m_shopAddress, m_trackerId, *ended.lastAttempt};
    if (m_cancelled)
        completeSave(m_saver.saveNow(m_pickups, m_clock, waitToKeep(), complete));
    else
        m_saver.start(m_pickups, m_clock, waitToKeep(), complete);
}

void Radar::completeSave(const CacheFile::Merged &merged)
{
    m_cacheSaved = merged.saved;
    adoptWait(merged.wait);
    const Instant current = m_clock();
    for (auto it = merged.newer.constBegin(); it != merged.newer.constEnd(); ++it) {
        const auto stored = m_pickups.constFind(it.key());
        if (stored == m_pickups.constEnd() ||
            (it->checked <= current && replaces(it.value(), *stored, current)))
            setPickup(it.key(), it.value());
    }
    m_locations.clear();
    m_cancelled = false;
    RefreshStatus done = m_status;
    done.busy = false;
    setStatus(done);
    Q_EMIT refreshFinished();
}
