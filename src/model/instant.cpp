/*
 * Moves instants between their own count, seconds since 2001 as a double, and the Unix time of the
 * system clock and QDateTime, by adding or subtracting unixOffsetSeconds. toDateTime() asks
 * isShowable() before it computes, since an Instant may hold any double.
 */
#include "model/instant.h"

#include <cmath>

ReferenceClock::time_point ReferenceClock::now()
{
    const auto sinceUnix = std::chrono::duration_cast<std::chrono::duration<double>>(
        std::chrono::system_clock::now().time_since_epoch());
    return time_point(duration(sinceUnix.count() - double(unixOffsetSeconds)));
}

namespace Instants {

Instant fromSeconds(double secondsSinceReference)
{
    return Instant(Seconds(secondsSinceReference));
}

double toSeconds(Instant instant)
{
    return instant.time_since_epoch().count();
}

Instant fromDateTime(const QDateTime &dateTime)
{
    // Whole milliseconds until the division: 978307201500 ms since 1970 leave 1500, which gives
    // 1.5 s.
    const qint64 ms = dateTime.toMSecsSinceEpoch() - ReferenceClock::unixOffsetSeconds * 1000;
    return fromSeconds(double(ms) / 1000.0);
}

bool isShowable(Instant instant)
{
    // 0001-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z in seconds since the reference.
    constexpr double first = -63113904000.0;
    constexpr double last = 252423993599.999;
    const double seconds = toSeconds(instant);
    return std::isfinite(seconds) && seconds >= first && seconds <= last;
}

QDateTime toDateTime(Instant instant)
{
    // Outside that range the product below could overflow the integer it is cast to.
    if (!isShowable(instant))
        return QDateTime();
    const double ms = (toSeconds(instant) + double(ReferenceClock::unixOffsetSeconds)) * 1000.0;
    // floor() rounds towards the past before 1970 too, where the cast alone would turn -0.5 ms
    // into 0 instead of -1.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(ms)));
}

Clock systemClock()
{
    return [] { return ReferenceClock::now(); };
}

} // namespace Instants
