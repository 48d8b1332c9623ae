#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

// Instants are counted in seconds (as a double) since 2001-01-01 00:00:00 UTC. That count is
// also the JSON form of a reading's "checked", so an instant survives the cache file bit for bit.
struct ReferenceClock
{
    using rep = double;
    using period = std::ratio<1>;
    using duration = std::chrono::duration<rep, period>;
    using time_point = std::chrono::time_point<ReferenceClock>;
    static constexpr bool is_steady = false;

    // Seconds between 1970-01-01 and 2001-01-01, both UTC.
    static constexpr qint64 unixOffsetSeconds = 978307200;

    static time_point now();
};

using Instant = ReferenceClock::time_point;
using Seconds = ReferenceClock::duration;

// A source of the current time; production code passes Instants::systemClock().
using Clock = std::function<Instant()>;

namespace Instants {
Instant fromSeconds(double secondsSinceReference);
double toSeconds(Instant instant);
Instant fromDateTime(const QDateTime &dateTime);
// Local time, millisecond precision; an invalid QDateTime for an instant that is not showable.
QDateTime toDateTime(Instant instant);
// Whether a date can show the instant: finite, from the year 1 to the year 9999 (UTC), the
// years that an ISO 8601 date writes with four digits. The cache may hold any double.
bool isShowable(Instant instant);
Clock systemClock();
} // namespace Instants
