#pragma once

#include "model/instant.h"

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
// The loop backs off when the shop refuses without saying how long to wait: after a refresh
// that a 403 or a 429 without Retry-After refused, or the second refresh in a row that the shop
// refused at all (Radar::lastRefusal()), the interval doubles, up to an hour; the first complete
// refresh without a refusal brings it back to 300 s. Every refresh of the tracker counts, the
// button's and one taken in from another tracker too. The interval is this loop's own: each
// window and process learns of the refusals it meets itself; a wait the shop named is shared
// through the cache (Radar::waitUntil()).
class RefreshLoop : public QObject
{
    Q_OBJECT
public:
    static constexpr int tickMs = 1000;
    static constexpr double intervalSeconds = 300.0;
    static constexpr double longestIntervalSeconds = 3600.0;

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

    // Whether the tick that has just written `now` must refresh, `interval` seconds after the
    // last attempt. Never before the shop's Retry-After (`Radar::notBefore`).
    static bool refreshDue(bool wasLive, const Radar &radar, bool automatic,
                           double interval = intervalSeconds);

    // The seconds from the start of one automatic refresh to the next: 300, or up to 3600 after
    // refusals.
    double interval() const { return m_interval; }
    // While the interval is longer than 300 s and automatic refreshing is on: when the next
    // automatic refresh falls due, the interval after the last attempt or the end of the shop's
    // wait, whichever is later.
    std::optional<Instant> backedOffUntil() const;

Q_SIGNALS:
    void ticked();
    // After a refresh changed interval(), before the next tick.
    void intervalChanged();

private:
    void runRefresh(); // refresh, then arm the next tick when it ends
    // Takes in another tracker's recent complete refresh in place of one of its own; whether
    // there was one.
    bool takeOthersRefresh();
    void armTick();
    // Lengthens or restores the interval after a refresh of the tracker ended.
    void noteRefreshEnd();

    Radar &m_radar;
    std::function<bool()> m_automatic;
    QTimer m_timer;
    bool m_running = false;
    bool m_waiting = false;     // waiting for a refresh that this loop started
    bool m_openingOwed = false; // the refresh at start waits for the shop's wait to end
    int m_tickMs = tickMs;
    double m_interval = intervalSeconds;
    bool m_refusedBefore = false; // the refresh before the last one was refused
};
