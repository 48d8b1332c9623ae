/*
 * Boils the readings of several trackers down to a few numbers and words them as a German tooltip.
 * summarize() first goes over all readings for the newest time, then over the watched cells alone
 * for the hits. toolTip() sees just that summary and no clock, so its text is only as current as
 * the last summarize() call.
 */
#include "display/traytext.h"

#include "alerts/watchlist.h"
#include "display/cataloguetext.h"
#include "display/cellstate.h"
#include "model/freshness.h"
#include "model/launch.h"
#include "model/store.h"
#include "model/variant.h"

#include <QTimeZone>

namespace TrayText {

TraySummary summarize(const QList<const ReadingMap *> &pickups, Instant now,
                      const WatchList &watchList)
{
    TraySummary summary;
    summary.live = Launch::isLive(now);
    for (const ReadingMap *map : pickups) {
        for (const Reading &reading : *map) {
            if (!summary.stand || reading.checked > *summary.stand)
                summary.stand = reading.checked;
        }
    }
    for (const Store &store : Store::all()) {
        if (!watchList.storeWatched(store.id))
            continue;
        bool found = false;
        for (const Variant &variant : Variant::all()) {
            if (!watchList.variantWatched(variant.id))
                continue;
            const QString key = readingKey(store, variant);
            std::optional<Reading> newest;
            for (const ReadingMap *map : pickups) {
                const auto it = map->constFind(key);
                // The newest reading is chosen before its availability is looked at: available at
                // 09:40 in one map and unavailable at 09:41 in another is no hit. At equal times
                // the earlier map in the list wins.
                if (it != map->cend() && (!newest || it->checked > newest->checked))
                    newest = *it;
            }
            if (!newest || !newest->available || !Freshness::isFresh(*newest, now))
                continue;
            ++summary.hits;
            found = true;
            const Instant stale = newest->checked + Seconds(Freshness::limitSeconds);
            // The minimum over the hits: of two checked at 09:30 and 09:41, the first sets
            // staleAt.
            if (!summary.staleAt || stale < *summary.staleAt)
                summary.staleAt = stale;
        }
        // Once per store: three available variants in one store give 3 hits but 1 store.
        if (found)
            ++summary.stores;
    }
    return summary;
}

QString toolTip(const TraySummary &summary, const QLocale &locale)
{
    const QString &product = Catalogue::standard().product;
    if (!summary.live)
        return product + QStringLiteral(": Verkaufsstart am ") + launchInGermany();
    // Must come before `stand` is dereferenced below.
    if (!summary.stand)
        return product + QStringLiteral(": noch nicht abgefragt");
    const QString stand = QStringLiteral("Stand ") + cellTimeText(*summary.stand, locale);
    if (summary.hits == 0)
        return QStringLiteral("Nichts abholbar · ") + stand;
    // The single-value calls fill %1 and %2; the last call fills %3 and %4 together.
    return product +
           QStringLiteral(": %1 Treffer in %2 %3 · %4")
               .arg(summary.hits)
               .arg(summary.stores)
               .arg(summary.stores == 1 ? QStringLiteral("Store") : QStringLiteral("Stores"),
                    stand);
}

QString launchInGermany(const Catalogue &catalogue)
{
    return CatalogueText::dateAndTime(catalogue.launch);
}

} // namespace TrayText
