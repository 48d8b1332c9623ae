/*
 * Turns the refreshes of the registered trackers into one list of news, rebuilt in matrix order
 * each time a refresh ends. It rests on three records: a snapshot per tracker from the start of
 * its refresh, the shared memory of cells already dealt with, and the keys still waiting for the
 * user's look. refreshFinished() updates the memory and the waiting keys cell by cell, then
 * compares the rebuilt list with the announced one to choose between silence, announced() and
 * withdrawn().
 */
#include "alerts/announcer.h"

#include "alerts/watchlist.h"
#include "model/store.h"
#include "model/variant.h"
#include "tracker/radar.h"

#include <algorithm>

namespace {

// The reading keys of the cells that `radar` holds as fresh and available now.
QSet<QString> availableNow(const Radar &radar)
{
    return Announcer::availableCells(radar.pickups(), radar.stores(), radar.now());
}

} // namespace

QSet<QString> Announcer::availableCells(const ReadingMap &pickups, const std::vector<Store> &stores,
                                        Instant now)
{
    QSet<QString> keys;
    for (const Store &store : stores) {
        for (const Variant &variant : Variant::all()) {
            const QString key = readingKey(store, variant);
            const auto it = pickups.constFind(key);
            if (it != pickups.constEnd() && it->available && Radar::isFresh(*it, now))
                keys.insert(key);
        }
    }
    return keys;
}

Announcer::Announcer(const WatchList &watchList, std::vector<Store> rows,
                     std::vector<Variant> columns, QObject *parent)
    : QObject(parent), m_watchList(watchList), m_rows(std::move(rows)),
      m_columns(std::move(columns))
{
}

void Announcer::watch(Radar &radar)
{
    // A second set of connections would run refreshFinished() twice for one refresh.
    if (m_before.contains(&radar))
        return;
    // Registered during a refresh: what it holds now is the best knowledge of "before".
    m_before.insert(&radar, radar.busy() ? availableNow(radar) : QSet<QString>());
    Radar *tracker = &radar;
    connect(tracker, &Radar::busyChanged, this, [this, tracker] {
        if (tracker->busy())
            refreshStarted(*tracker);
    });
    connect(tracker, &Radar::refreshFinished, this, [this, tracker] { refreshFinished(*tracker); });
    // The pointer serves only as a hash key here, as the Radar part is already destroyed. Removing
    // it lets a later tracker at the same address be registered.
    connect(tracker, &QObject::destroyed, this, [this, tracker] { m_before.remove(tracker); });
}

void Announcer::refreshStarted(const Radar &radar)
{
    m_before.insert(&radar, availableNow(radar));
}

void Announcer::markSeen()
{
    // m_seen stays as it is, so a cell that simply remains available is not announced again by the
    // next refresh.
    m_unseen.clear();
    if (m_announced.cells.empty())
        return;
    m_announced = NewlyAvailable();
    Q_EMIT withdrawn();
}

void Announcer::refreshFinished(Radar &radar)
{
    const QSet<QString> before = m_before.value(&radar);
    const Instant now = radar.now();
    const bool announce = radar.live();
    bool added = false;
    NewlyAvailable list;
    for (const Store &store : m_rows) {
        for (const Variant &variant : m_columns) {
            const QString key = readingKey(store, variant);
            const auto reading = radar.pickups().constFind(key);
            const bool held = reading != radar.pickups().constEnd();

            // Forget a turn to available once a later reading says otherwise, or once nothing
            // has confirmed it for as long as the age rule allows.
            if (const auto seen = m_seen.find(key); seen != m_seen.end()) {
                // Windows can bring readings out of order: against a sighting checked at 10:00, an
                // unavailable reading from 10:05 counts, one from 9:55 does not.
                const bool contradicted =
                    held && !reading->available && seen->checked < reading->checked;
                if (contradicted || !Radar::isFresh(*seen, now))
                    m_seen.erase(seen);
            }

            const bool watched = m_watchList.watches(store, variant);
            if (held && reading->available && radar.fresh(*reading)) {
                const auto seen = m_seen.find(key);
                if (seen == m_seen.end()) {
                    // Remembered even when it is not announced, so ticking the cell later does not
                    // turn an old find into news.
                    m_seen.insert(key, *reading);
                    if (announce && !before.contains(key) && watched) {
                        m_unseen.insert(key);
                        added = true;
                    }
                } else if (seen->checked < reading->checked) {
                    *seen = *reading;
                }
            }

            if (!m_unseen.contains(key))
                continue;
            // Missing when it was erased above and no fresh reading replaced it. A key dropped
            // here returns only with a new entry in m_seen, so unticking and ticking again does
            // not restore it.
            const auto latest = m_seen.constFind(key);
            if (latest == m_seen.constEnd() || !watched) {
                m_unseen.remove(key);
                continue;
            }
            list.cells.push_back({store, variant, *latest});
        }
    }

    if (added)
        m_source = &radar;
    // Both lists are in matrix order, so comparing by position is enough. The check time is left
    // out: merely confirming the same cells with the same wording stays silent.
    const auto sameCells = [](const NewlyAvailable &a, const NewlyAvailable &b) {
        return std::equal(a.cells.begin(), a.cells.end(), b.cells.begin(), b.cells.end(),
                          [](const NewlyAvailable::Cell &x, const NewlyAvailable::Cell &y) {
                              return x.store.id == y.store.id && x.variant.id == y.variant.id &&
                                     x.reading.text == y.reading.text;
                          });
    };
    if (sameCells(list, m_announced))
        return;
    if (list.cells.empty()) {
        m_announced = NewlyAvailable();
        Q_EMIT withdrawn();
        return;
    }
    list.source = m_source;
    // Not a matter of length: when one cell leaves and another joins in the same refresh, the
    // count stays but this is true.
    list.grew = added;
    m_announced = std::move(list);
    Q_EMIT announced(m_announced);
}
