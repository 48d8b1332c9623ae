/*
 * Sorts stores by city, then by name, in an order that does not depend on the system's locale.
 * Each store's keys are computed once before sorting, not at every comparison.
 */
#include "display/storeorder.h"

#include "service/unicodetext.h"

#include <QList>

#include <algorithm>

namespace {

// Ordinal order of Unicode scalar values after canonical composition.
QList<uint> scalars(QStringView text)
{
    // Compared as UTF-16, characters beyond U+FFFF would sort before U+E000 to U+FFFF because of
    // their surrogates.
    return UnicodeText::composed(text.toString()).toUcs4();
}

} // namespace

namespace StoreOrder {

std::vector<Store> forDisplay(std::vector<Store> stores)
{
    struct Keyed
    {
        QList<uint> city, name;
        Store store;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(stores.size());
    for (const Store &store : stores)
        keyed.push_back({scalars(store.city), scalars(store.name), store});
    // Stable, so stores equal in city and name keep their given order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.city != b.city)
            return a.city < b.city;
        return a.name < b.name;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        stores[i] = keyed[i].store;
    return stores;
}

std::vector<Store> all()
{
    return forDisplay({Store::all().begin(), Store::all().end()});
}

} // namespace StoreOrder
