#include "model/launch.h"

#include <QDateTime>

namespace Launch {

Instant date()
{
    static const Instant parsed = Instants::fromDateTime(
        QDateTime::fromString(QStringLiteral("2026-10-23T00:00:00+02:00"), Qt::ISODate));
    return parsed;
}

bool isLive(Instant at)
{
    return at >= date();
}

} // namespace Launch
