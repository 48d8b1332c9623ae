/*
 * Compares what a tracker held before a refresh with what it holds afterwards and emits one signal
 * for the difference. watch() hooks a tracker up: its busy signal takes the snapshot in m_before,
 * its finish signal runs the comparison. m_before is kept per tracker, while m_seen is shared by
 * all of them, which is what stops a second window from repeating an announcement.
 */
#include "tracker/announcer.h"

#include "model/store.h"
#include "model/variant.h"
#include "tracker/radar.h"
#include "tracker/watchlist.h"

namespace {

// The reading keys of the cells that `radar` holds as fresh and available now.
QSet<QString> availableCells(const Radar &radar)
{
    QSet<QString> keys;
    for (const Store &store : radar.stores()) {
        for (const Variant &variant : Variant::all()) {
            const QString key = readingKey(store, variant);
            const auto it = radar.pickups().constFind(key);
            if (it != radar.pickups().constEnd() && it->available && radar.fresh(*it))
                keys.insert(key);
        }
    }
    return keys;
}

} // namespace

Announcer::Announcer(const WatchList &watchList, std::vector<Variant> columns, QObject *parent)
    : QObject(parent), m_watchList(watchList), m_columns(std::move(columns))
{
}

void Announcer::watch(Radar &radar)
{
    // A second set of connections would run each handler twice per refresh.
    if (m_before.contains(&radar))
        return;
    // Registered during a refresh: what it holds now is the best knowledge of "before".
    m_before.insert(&radar, radar.busy() ? availableCells(radar) : QSet<QString>());
    Radar *tracker = &radar;
    connect(tracker, &Radar::busyChanged, this, [this, tracker] {
        if (tracker->busy())
            refreshStarted(*tracker);
    });
    connect(tracker, &Radar::refreshFinished, this, [this, tracker] { refreshFinished(*tracker); });
    // The address is only a key here; left behind, the entry would pass to a later tracker created
    // at the same address and block its registration.
    connect(tracker, &QObject::destroyed, this, [this, tracker] { m_before.remove(tracker); });
}

void Announcer::refreshStarted(const Radar &radar)
{
    m_before.insert(&radar, availableCells(radar));
}

void Announcer::refreshFinished(Radar &radar)
{
    const QSet<QString> before = m_before.value(&radar);
    const Instant now = radar.now();
    const bool announce = radar.live();
    NewlyAvailable found;
    for (const Store &store : radar.stores()) {
        for (const Variant &variant : m_columns) {
            const QString key = readingKey(store, variant);
            const auto reading = radar.pickups().constFind(key);
            const bool held = reading != radar.pickups().constEnd();

            // Forget a turn to available once a later reading says otherwise, or once nothing
            // has confirmed it for as long as the age rule allows.
            if (const auto seen = m_seen.find(key); seen != m_seen.end()) {
                // Strictly later only: with an available reading of 10:05 remembered, another
                // tracker's unavailable one of 10:00 changes nothing.
                const bool contradicted =
                    held && !reading->available && seen->checked < reading->checked;
                if (contradicted || !Radar::isFresh(*seen, now))
                    m_seen.erase(seen);
            }

            if (!held || !reading->available || !radar.fresh(*reading))
                continue;
            const auto seen = m_seen.find(key);
            if (seen != m_seen.end()) {
                // Moves the remembered time forward only, so a tracker holding an older reading
                // cannot make the entry go stale sooner.
                if (seen->checked < reading->checked)
                    *seen = *reading;
                continue;
            }
            // Recorded before the test below, so a cell passed over because the tracker is not
            // live stays silent in later refreshes too, until its entry is erased.
            m_seen.insert(key, *reading);
            if (announce && !before.contains(key) && m_watchList.watches(store, variant))
                found.cells.push_back({store, variant, *reading});
        }
    }
    if (found.cells.empty())
        return;
    found.source = &radar;
    Q_EMIT announced(found);
}
