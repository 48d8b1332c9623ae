#pragma once

#include "model/instant.h"
#include "model/reading.h"

#include <QString>

// The two caches that the cachewriter program saves in turn, and that tst_cache expects to find
// whole after killing it. Large on purpose, so that a kill often lands in the middle of a write.
namespace CacheWriter {

// `count` entries, or the sample's own size (5000 or 4000) when it is negative.
inline ReadingMap sample(int which, int count = -1)
{
    if (count < 0)
        count = which == 0 ? 5000 : 4000;
    ReadingMap readings;
    readings.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("store%1MK2D4ZD/A").arg(i);
        const QString text = QStringLiteral("Heute abholbar · Köln/Ehrenfeld %1 %2")
                                 .arg(which == 0 ? u'a' : u'b')
                                 .arg(i);
        readings.insert(key, Reading{text, (i + which) % 3 == 0,
                                     Instants::fromSeconds(814399200.0 + i * 0.001 + which)});
    }
    return readings;
}

} // namespace CacheWriter
