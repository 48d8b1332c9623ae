/*
 * Narrows the tracker's state to what the command line asks for, turns it into bytes and writes
 * those to standard output. The order is snapshotOf(), then render(), then write(); hasCells()
 * reads from the same snapshot whether a cell filter left anything. No state is kept here between
 * calls.
 */
#include "app/report.h"

#include "alerts/watchlist.h"
#include "app/commandline.h"
#include "app/console.h"
#include "app/terminaltable.h"
#include "display/storefilter.h"
#include "display/storeorder.h"
#include "model/variant.h"
#include "report/radarsnapshot.h"
#include "tracker/radar.h"

#include <cstdio>

namespace Report {

OnceOutput::Snapshot snapshotOf(const Radar &radar, const CommandLine &options,
                                const std::optional<QSet<QString>> &newlyAvailable,
                                const WatchList *watchList)
{
    OnceOutput::Snapshot snapshot = RadarSnapshot::of(radar);
    snapshot.stores = StoreFilter::shown(snapshot.stores, options.store, options.onlyAvailable,
                                         radar.now(), radar.pickups());

    // A filter counts only when its option and its data are both there; an option without its data
    // narrows nothing.
    const bool byChange = options.changed && newlyAvailable;
    const bool byWatchList = options.watched && watchList;
    if (!byChange && !byWatchList)
        return snapshot;
    QSet<QString> cells;
    std::vector<Store> stores;
    for (const Store &store : snapshot.stores) {
        bool any = false;
        for (const Variant &variant : Variant::all()) {
            const QString key = readingKey(store, variant);
            // With both filters on, a cell must pass both: newly available, and its store and its
            // variant ticked.
            if (byChange && !newlyAvailable->contains(key))
                continue;
            if (byWatchList &&
                !(watchList->storeWatched(store.id) && watchList->variantWatched(variant.id)))
                continue;
            cells.insert(key);
            any = true;
        }
        if (any)
            stores.push_back(store);
    }
    // Set even when nothing matched: a present but empty set means no cell, while an unset one
    // means no restriction. hasCells() relies on that difference.
    snapshot.stores = std::move(stores);
    snapshot.cells = std::move(cells);
    return snapshot;
}

QByteArray render(const OnceOutput::Snapshot &snapshot, const CommandLine &options, bool oneLine)
{
    if (options.json)
        return OnceOutput::json(snapshot,
                                oneLine ? QJsonDocument::Compact : QJsonDocument::Indented);
    const bool colour = Console::colourOn(options.colour);
    // Without a column count there is nothing to fit, so the full table is printed.
    if (const std::optional<int> columns = Console::terminalColumns())
        return TerminalTable::fitted(snapshot, colour, *columns, Console::utf8Locale());
    return OnceOutput::table(snapshot, colour);
}

bool hasCells(const OnceOutput::Snapshot &snapshot)
{
    return !snapshot.cells || !snapshot.cells->isEmpty();
}

bool write(const QByteArray &bytes)
{
    return Console::writeOut(bytes);
}

} // namespace Report
