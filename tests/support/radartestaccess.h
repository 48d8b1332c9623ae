#pragma once

#include "tracker/radar.h"

// The tests' way to a tracker's writers, which nothing else in the program may call: tests set
// a field to a state that a real refresh would take a shop and minutes to reach. Header only,
// so that the screenshot tool can stage the window the same way.
class RadarTestAccess
{
public:
    explicit RadarTestAccess(Radar &radar) : m_radar(radar) {}

    void setPickups(const ReadingMap &pickups) { m_radar.setPickups(pickups); }
    void setPickup(const QString &key, const Reading &reading) { m_radar.setPickup(key, reading); }
    void setBusy(bool busy) { m_radar.setBusy(busy); }
    void setError(const std::optional<QString> &error) { m_radar.setError(error); }
    void setOutcome(Radar::Outcome outcome) { m_radar.setOutcome(outcome); }
    void setFailures(const RefreshFailures &failures) { m_radar.setFailures(failures); }
    void setCompleted(qint64 completed) { m_radar.setCompleted(completed); }
    void incrementCompleted() { m_radar.incrementCompleted(); }
    void setLastAttempt(const std::optional<Instant> &lastAttempt)
    {
        m_radar.setLastAttempt(lastAttempt);
    }
    void setNow(Instant now) { m_radar.setNow(now); }
    void merge(const ReadingMap &readings) { m_radar.merge(readings); }

private:
    Radar &m_radar;
};
