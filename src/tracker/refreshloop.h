#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class Radar;

// Keeps a tracker moving while its window is open: one refresh at start, then a tick every
// second that advances the tracker's clock and refreshes at the launch instant and, while
// automatic refreshing is on, 300 s after the start of the last refresh. None of them before
// the shop's wait (Radar::waitUntil(), also one that another process was asked for). One per
// account, not per window or process: when another tracker's complete refresh started less than
// 300 s ago (kept beside the cache), a refresh that falls due at a tick (the launch instant, the
// 300 s) takes in the cache instead of asking the shop, and counts as a refresh at that start.
// The refresh at start asks the shop all the same, as the button does: the user has just asked
// for the window.
class RefreshLoop : public QObject
{
    Q_OBJECT
public:
    static constexpr int tickMs = 1000;
    static constexpr double intervalSeconds = 300.0;

    // `automatic` is read afresh at every tick.
    RefreshLoop(Radar &radar, std::function<bool()> automatic, QObject *parent = nullptr);
    ~RefreshLoop() override;

    void start();
    // Ends the loop. A running refresh is cancelled and winds down first.
    void stop();
    bool isRunning() const { return m_running; }
    // 0 stops the timer from arming, so that tests can call tick() by hand.
    void setTickInterval(int ms) { m_tickMs = ms; }

    // One tick, as the timer runs it; public so that tests can drive the loop step by step.
    void tick();

    // Whether the tick that has just written `now` must refresh. Never before the shop's
    // Retry-After (`Radar::notBefore`).
    static bool refreshDue(bool wasLive, const Radar &radar, bool automatic);

Q_SIGNALS:
    void ticked();

private:
    void runRefresh(); // refresh, then arm the next tick when it ends
    // Takes in another tracker's recent complete refresh in place of one of its own; whether
    // there was one.
    bool takeOthersRefresh();
    void armTick();

    Radar &m_radar;
    std::function<bool()> m_automatic;
    QTimer m_timer;
    bool m_running = false;
    bool m_waiting = false;     // waiting for a refresh that this loop started
    bool m_openingOwed = false; // the refresh at start waits for the shop's wait to end
    int m_tickMs = tickMs;
};
