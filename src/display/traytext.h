#pragma once

#include "model/catalogue.h"
#include "model/instant.h"
#include "model/reading.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

class WatchList;

// What the tray icon says: how many watched cells can be picked up now, in how many stores,
// and as of when. A cell is watched when its store and its variant are ticked on the watch list
// (whether notifications are on or not: the switch says whether to be told, not what to watch).
struct TraySummary
{
    bool live = true;             // false before the sales start
    int hits = 0;                 // watched cells with a fresh available reading
    int stores = 0;               // the stores of those cells
    std::optional<Instant> stand; // the newest reading's `checked`, of any cell
    // The first instant at which a hit goes stale, when the summary changes without any new
    // reading; none without hits.
    std::optional<Instant> staleAt;

    bool operator==(const TraySummary &) const = default;
};

namespace TrayText {

// The summary of the readings of every tracker at `now`; of two readings of a cell, the one
// checked later counts.
TraySummary summarize(const QList<const ReadingMap *> &pickups, Instant now,
                      const WatchList &watchList);

// "iPhone Duo: 3 Treffer in 2 Stores · Stand 09:41", "Nichts abholbar · Stand 09:41",
// "iPhone Duo: Verkaufsstart am 23.10.2026 um 00:00 Uhr", or "iPhone Duo: noch nicht abgefragt"
// before the first reading.
QString toolTip(const TraySummary &summary, const QLocale &locale = QLocale::system());

// The catalogue's sales start in German time: "23.10.2026 um 00:00 Uhr".
QString launchInGermany(const Catalogue &catalogue = Catalogue::standard());

} // namespace TrayText
