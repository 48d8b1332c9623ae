/*
 * Narrows a list of stores by search text and by fresh availability, keeping its order. shown()
 * applies both tests to each store; the search compares texts by their searchKey(), so spelling
 * variants of the same letters meet in one form.
 */
#include "display/storefilter.h"

#include "model/freshness.h"
#include "model/launch.h"
#include "service/unicodetext.h"

#include <QLocale>

namespace {

bool turkicCase()
{
    const QLocale::Language language = QLocale::system().language();
    return language == QLocale::Turkish || language == QLocale::Azerbaijani;
}

} // namespace

namespace StoreFilter {

QString searchKey(const QString &text)
{
    // Folding can leave a text uncomposed (the folded form of some letters decomposes), so the
    // result is composed once more.
    return UnicodeText::composed(UnicodeText::foldCase(UnicodeText::composed(text), turkicCase()));
}

bool contains(const QString &haystack, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    // Both sides must get the same key, or a composed ü would miss a decomposed one.
    return searchKey(haystack).contains(searchKey(needle));
}

bool matchesSearch(const Store &store, const QString &search)
{
    if (search.isEmpty())
        return true;
    QString haystack;
    haystack.reserve(store.city.size() + 1 + store.name.size());
    // City and name form one text, so a search may span both: "München Rosen" finds Rosenstraße in
    // München.
    haystack.append(store.city).append(u' ').append(store.name);
    return contains(haystack, search);
}

bool passesAvailability(const Store &store, bool onlyAvailable, Instant now,
                        const ReadingMap &pickups)
{
    // Before the launch the switch has no effect, and the readings are not consulted.
    if (!onlyAvailable || !Launch::isLive(now))
        return true;
    return Freshness::hasFreshPickup(pickups, store, now);
}

std::vector<Store> shown(const std::vector<Store> &stores, const QString &search,
                         bool onlyAvailable, Instant now, const ReadingMap &pickups)
{
    std::vector<Store> result;
    for (const Store &store : stores) {
        if (matchesSearch(store, search) && passesAvailability(store, onlyAvailable, now, pickups))
            result.push_back(store);
    }
    return result;
}

} // namespace StoreFilter
