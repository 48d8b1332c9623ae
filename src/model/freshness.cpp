#include "model/freshness.h"

#include "model/store.h"
#include "model/variant.h"

namespace Freshness {

bool isFresh(const Reading &reading, Instant now)
{
    return (now - reading.checked).count() < limitSeconds;
}

bool hasFreshPickup(const ReadingMap &pickups, const Store &store, Instant now)
{
    for (const Variant &variant : Variant::all()) {
        const auto it = pickups.constFind(readingKey(store, variant));
        if (it != pickups.constEnd() && it->available && isFresh(*it, now))
            return true;
    }
    return false;
}

} // namespace Freshness
