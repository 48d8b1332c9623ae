#include "tracker/refreshloop.h"

#include "tracker/radar.h"

#include <algorithm>

RefreshLoop::RefreshLoop(Radar &radar, std::function<bool()> automatic, QObject *parent)
    : QObject(parent), m_radar(radar), m_automatic(std::move(automatic))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RefreshLoop::tick);
    connect(&m_radar, &Radar::refreshFinished, this, [this] {
        noteRefreshEnd();
        if (!m_waiting)
            return;
        m_waiting = false;
        armTick();
    });
}

RefreshLoop::~RefreshLoop()
{
    stop();
}

void RefreshLoop::start()
{
    if (m_running)
        return;
    m_running = true;
    // A wait that another process was asked for holds off the refresh on opening as well; it is
    // owed, and comes once the wait is over.
    m_radar.updateNow();
    m_radar.readStoredWait();
    if (m_radar.live() && m_radar.waitUntil()) {
        m_openingOwed = true;
        armTick();
        return;
    }
    // The refresh on opening asks the shop, another tracker's recent one or not: the user has
    // just opened the window (or started --watch), and expects it to look now, as the button does.
    runRefresh();
}

bool RefreshLoop::takeOthersRefresh()
{
    // Another window or process of the account has just refreshed completely: its readings are
    // in the cache, and asking the shop for the same again would only spend its patience.
    const std::optional<Instant> started = m_radar.othersRefreshWithin(intervalSeconds);
    if (!started)
        return false;
    const std::optional<Instant> &last = m_radar.lastAttempt();
    if (last && *last >= *started && *last <= m_radar.now())
        return false; // ours is the later one: that refresh is known here already
    return m_radar.adoptRefresh(*started);
}

void RefreshLoop::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer.stop();
    if (m_waiting)
        m_radar.cancelRefresh(); // winds down synchronously: cache saved, busy false
}

bool RefreshLoop::refreshDue(bool wasLive, const Radar &radar, bool automatic, double interval)
{
    if (!radar.live())
        return false;
    // The shop asked us to wait (Retry-After of a refusal): nothing automatic before then. A
    // wait that ends more than the longest one allowed after now comes from a clock that has
    // been set back since; like a future last attempt, it no longer holds the loop off.
    if (radar.waitUntil())
        return false;
    if (!wasLive)
        return true;
    if (!automatic)
        return false;
    const std::optional<Instant> &last = radar.lastAttempt();
    // A last attempt in the future (the clock was set back since) would hold the loop off
    // until the clock catches up: the next refresh is due at once instead.
    return !last || *last > radar.now() || (radar.now() - *last).count() >= interval;
}

void RefreshLoop::noteRefreshEnd()
{
    using Refusal = Radar::Refusal;
    const Refusal refusal = m_radar.lastRefusal();
    const bool refused = refusal != Refusal::none;
    double interval = m_interval;
    if (refusal == Refusal::withoutWait || (refused && m_refusedBefore))
        interval = std::min(2 * m_interval, longestIntervalSeconds);
    else if (!refused && m_radar.outcome() == Radar::Outcome::complete)
        interval = intervalSeconds;
    // A refresh that fell short for another reason (the network, a cancel) breaks a row of
    // refusals but says nothing about how often the shop wants to be asked.
    m_refusedBefore = refused;
    if (interval == m_interval)
        return;
    m_interval = interval;
    Q_EMIT intervalChanged();
}

std::optional<Instant> RefreshLoop::backedOffUntil() const
{
    const std::optional<Instant> &last = m_radar.lastAttempt();
    if (m_interval <= intervalSeconds || !last || !m_automatic())
        return std::nullopt;
    const Instant due = *last + Seconds(m_interval);
    const std::optional<Instant> wait = m_radar.waitUntil();
    return wait && *wait > due ? *wait : due;
}

void RefreshLoop::tick()
{
    // An owed refresh on opening is due as the first tick after the launch is, unless the
    // button has refreshed meanwhile.
    m_openingOwed = m_openingOwed && !m_radar.lastAttempt();
    const bool wasLive = m_radar.live() && !m_openingOwed;
    m_radar.updateNow();
    Q_EMIT ticked();
    if (refreshDue(wasLive, m_radar, m_automatic(), m_interval)) {
        // Another process may have been asked to wait since: the wait kept beside the cache is
        // read when a refresh is due, not at every tick.
        m_radar.readStoredWait();
        if (refreshDue(wasLive, m_radar, m_automatic(), m_interval)) {
            // Taken in, another tracker's refresh counts as this interval's: the next one is
            // due 300 s after its start.
            if (!takeOthersRefresh())
                runRefresh();
            else
                armTick();
            return;
        }
    }
    armTick();
}

void RefreshLoop::runRefresh()
{
    m_openingOwed = false;
    // Set first, so that a refresh that ended before refresh() returned still arms the tick.
    m_waiting = true;
    if (!m_radar.refresh() && m_waiting) {
        m_waiting = false;
        armTick();
    }
}

void RefreshLoop::armTick()
{
    if (m_running && m_tickMs > 0)
        m_timer.start(m_tickMs);
}
