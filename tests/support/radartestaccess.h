#pragma once

#include "tracker/radar.h"

// The tests' way to a tracker's writers, which nothing else in the program may call: tests set
// a field to a state that a real refresh would take a shop and minutes to reach (a busy tracker
// among them, which Radar::restore() does not give). Header only.
class RadarTestAccess
{
public:
    explicit RadarTestAccess(Radar &radar) : m_radar(radar) {}

    void setPickups(const ReadingMap &pickups) { m_radar.setPickups(pickups); }
    void setPickup(const QString &key, const Reading &reading) { m_radar.setPickup(key, reading); }
    void setStatus(const RefreshStatus &status) { m_radar.setStatus(status); }
    // One field of the status, the others as they are; a tracker made busy plans one query per
    // location, as a refresh that starts does, unless queries were planned already.
    void setBusy(bool busy)
    {
        change([&](RefreshStatus &s) {
            s.busy = busy;
            if (busy && s.planned == 0)
                s.planned = m_radar.locations().size();
        });
    }
    void setOutcome(Radar::Outcome outcome)
    {
        change([&](RefreshStatus &s) { s.outcome = outcome; });
    }
    void setFailures(const RefreshFailures &failures)
    {
        change([&](RefreshStatus &s) { s.failures = failures; });
    }
    void setCompleted(qint64 completed)
    {
        change([&](RefreshStatus &s) { s.completed = completed; });
    }
    void incrementCompleted()
    {
        change([](RefreshStatus &s) { ++s.completed; });
    }
    void setLastAttempt(const std::optional<Instant> &lastAttempt)
    {
        change([&](RefreshStatus &s) { s.lastAttempt = lastAttempt; });
    }
    void setNow(Instant now) { m_radar.setNow(now); }
    void merge(const ReadingMap &readings) { m_radar.merge(readings); }

private:
    template<typename Change> void change(Change &&change)
    {
        RefreshStatus status = m_radar.status();
        change(status);
        m_radar.setStatus(status);
    }

    Radar &m_radar;
};
