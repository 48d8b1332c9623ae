#pragma once

#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"

#include <QString>

#include <vector>

// Which stores the matrix lists: the tracker's stores narrowed by the search text and the
// "Nur verfügbar" switch, in the tracker's order. Pure functions of plain values.
namespace StoreFilter {

// The stores that pass both tests, a subsequence of `stores` in its order.
std::vector<Store> shown(const std::vector<Store> &stores, const QString &search,
                         bool onlyAvailable, Instant now, const ReadingMap &pickups);

// The search test: an empty `search` passes; otherwise "<city> <name>" must contain it.
bool matchesSearch(const Store &store, const QString &search);

// The availability test: passes when the switch is off or the launch has not passed at `now`;
// otherwise the store needs one variant with an available reading that is fresh at `now`.
bool passesAvailability(const Store &store, bool onlyAvailable, Instant now,
                        const ReadingMap &pickups);

// Case-insensitive containment in which canonically equivalent texts match (a precomposed ü
// and u + combining diaeresis), while diacritics still count ("munchen" is not in "München").
// Both texts are composed (NFC) and fully case folded (the Turkic i rules under a Turkish or
// Azerbaijani system locale). The needle is used as given, blanks included.
bool contains(const QString &haystack, const QString &needle);

// The text that contains() compares; exposed so that a caller can fold a needle once.
QString searchKey(const QString &text);

} // namespace StoreFilter
