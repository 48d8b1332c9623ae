#include "tracker/refreshloop.h"

#include "service/fetch.h"
#include "tracker/radar.h"

RefreshLoop::RefreshLoop(Radar &radar, std::function<bool()> automatic, QObject *parent)
    : QObject(parent), m_radar(radar), m_automatic(std::move(automatic))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RefreshLoop::tick);
    connect(&m_radar, &Radar::refreshFinished, this, [this] {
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
    runRefresh();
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

bool RefreshLoop::refreshDue(bool wasLive, const Radar &radar, bool automatic)
{
    if (!radar.live())
        return false;
    // The shop asked us to wait (Retry-After of a refusal): nothing automatic before then. A
    // wait that ends more than the longest one allowed after now comes from a clock that has
    // been set back since; like a future last attempt, it no longer holds the loop off.
    if (const std::optional<Instant> &notBefore = radar.notBefore();
        notBefore && radar.now() < *notBefore &&
        (*notBefore - radar.now()).count() <= StoreAPI::maxWaitSeconds)
        return false;
    if (!wasLive)
        return true;
    if (!automatic)
        return false;
    const std::optional<Instant> &last = radar.lastAttempt();
    // A last attempt in the future (the clock was set back since) would hold the loop off
    // until the clock catches up: the next refresh is due at once instead.
    return !last || *last > radar.now() || (radar.now() - *last).count() >= intervalSeconds;
}

void RefreshLoop::tick()
{
    const bool wasLive = m_radar.live();
    m_radar.updateNow();
    Q_EMIT ticked();
    if (refreshDue(wasLive, m_radar, m_automatic()))
        runRefresh();
    else
        armTick();
}

void RefreshLoop::runRefresh()
{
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
