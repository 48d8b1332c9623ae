#pragma once

#include "model/instant.h"
#include "model/reading.h"

struct Store;

// The age rule: whether a reading can still be trusted at a given instant, and whether a store
// has a variant that can be picked up on that ground. The tracker, the store filter and the
// cells all decide with these, against the tracker's clock.
namespace Freshness {

// A reading is fresh while less than this many seconds have passed since its `checked`.
inline constexpr double limitSeconds = 600.0;

// Less than limitSeconds from `checked` to `now`; exactly 600 s is stale. A `checked` after
// `now` is fresh up to limitSeconds ahead, and stale beyond.
bool isFresh(const Reading &reading, Instant now);
bool isFresh(Instant checked, Instant now); // the same for a reading checked at `checked`

// True when one of the catalogue's variants has a reading in `pickups` for `store` that is
// available and fresh at `now`. Variants are tried in Variant::all() order, the first one
// decides; readings under any other key are not looked at.
bool hasFreshPickup(const ReadingMap &pickups, const Store &store, Instant now);

} // namespace Freshness
