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
    const qint64 ms = dateTime.toMSecsSinceEpoch() - ReferenceClock::unixOffsetSeconds * 1000;
    return fromSeconds(double(ms) / 1000.0);
}

QDateTime toDateTime(Instant instant)
{
    const double ms = (toSeconds(instant) + double(ReferenceClock::unixOffsetSeconds)) * 1000.0;
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(ms)));
}

Clock systemClock()
{
    return [] { return ReferenceClock::now(); };
}

} // namespace Instants
