#include "model/freshness.h"

#include "model/store.h"
#include "model/variant.h"

namespace Freshness {

bool isFresh(const Reading &reading, Instant now)
{
    return isFresh(reading.checked, now);
}

bool isFresh(Instant checked, Instant now)
{
    // A reading stamped ahead of `now` (a clock that ran fast, a foreign file) is fresh only up
    // to the same distance: it cannot pin a cell as fresh for ever.
    const double age = (now - checked).count();
    return age < limitSeconds && age >= -limitSeconds;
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
