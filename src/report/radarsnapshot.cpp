/*
 * Copies a radar's state into a plain snapshot through its getters; history and cells keep their
 * defaults, so no cell is filtered out.
 */
#include "report/radarsnapshot.h"

#include "display/refreshnotice.h"
#include "display/storeorder.h"
#include "tracker/radar.h"

namespace RadarSnapshot {

OnceOutput::Snapshot of(const Radar &radar)
{
    OnceOutput::Snapshot snapshot;
    snapshot.stores = StoreOrder::forDisplay(radar.stores());
    snapshot.pickups = radar.pickups();
    snapshot.now = radar.now();
    // Without a recorded attempt the radar's current time stands in, so checked is set either way.
    snapshot.checked = radar.lastAttempt().value_or(radar.now());
    snapshot.notice = RefreshNotice::of(radar.outcome());
    snapshot.complete = radar.outcome() == Radar::Outcome::complete;
    snapshot.failures = radar.failures();
    snapshot.availableStores = radar.availableStores();
    snapshot.storeCount = int(radar.stores().size());
    snapshot.shop = radar.shop();
    return snapshot;
}

} // namespace RadarSnapshot
