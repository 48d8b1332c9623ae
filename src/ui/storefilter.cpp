/*
 * Narrows a list of stores to those whose city and name contain a search text and, on request, to
 * those with a fresh reading of an available variant. shown() puts each store through both tests
 * and keeps the order of its input. Text is compared only through searchKey(), which both sides
 * pass, so case and composition make no difference. Nothing is remembered between calls: the
 * caller hands in the time and the readings.
 */
#include "ui/storefilter.h"

#include "model/launch.h"
#include "model/variant.h"
#include "tracker/radar.h"

#include <QLocale>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

icu::UnicodeString toIcu(const QString &text)
{
    // Both types hold UTF-16, so the code units are taken over as they are; the length is given in
    // units, not in characters.
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// Folding can leave a text uncomposed (the folded form of some letters decomposes), so the
// result is composed once more.
icu::UnicodeString composed(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString result = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : result;
}

// In Turkish and Azerbaijani "I" pairs with the dotless "ı" and "İ" with "i"; the default folding
// would turn "I" into "i" there.
uint32_t foldOptions()
{
    const QLocale::Language language = QLocale::system().language();
    return language == QLocale::Turkish || language == QLocale::Azerbaijani
               ? U_FOLD_CASE_EXCLUDE_SPECIAL_I
               : U_FOLD_CASE_DEFAULT;
}

bool fresh(const Reading &reading, Instant now)
{
    // The limit itself is excluded: a reading exactly freshSeconds old no longer counts.
    return (now - reading.checked).count() < Radar::freshSeconds;
}

} // namespace

namespace StoreFilter {

// Composed before folding, so that "u" with a combining diaeresis is folded as the single letter
// "ü". Folding can lengthen a text: "Straße" becomes "strasse", which a search for "STRASSE" then
// finds.
QString searchKey(const QString &text)
{
    icu::UnicodeString key = composed(toIcu(text));
    key.foldCase(foldOptions());
    // ICU marks a string bogus when it runs out of memory; the text then serves as its own key.
    if (key.isBogus())
        return text;
    return fromIcu(composed(key));
}

bool contains(const QString &haystack, const QString &needle)
{
    if (needle.isEmpty())
        return true;
    return searchKey(haystack).contains(searchKey(needle));
}

bool matchesSearch(const Store &store, const QString &search)
{
    if (search.isEmpty())
        return true;
    // City and name are joined by a blank, so one search may span both: "köln sch" finds the store
    // "Schildergasse" in "Köln".
    QString haystack;
    haystack.reserve(store.city.size() + 1 + store.name.size());
    haystack.append(store.city).append(u' ').append(store.name);
    return contains(haystack, search);
}

bool passesAvailability(const Store &store, bool onlyAvailable, Instant now,
                        const ReadingMap &pickups)
{
    // Before the launch is live the availability filter has no effect and every store passes.
    if (!onlyAvailable || !Launch::isLive(now))
        return true;
    // One variant is enough. A variant without a reading counts as not available, as does one
    // whose reading is too old.
    for (const Variant &variant : Variant::all()) {
        const auto it = pickups.constFind(readingKey(store, variant));
        if (it != pickups.constEnd() && it->available && fresh(*it, now))
            return true;
    }
    return false;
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
