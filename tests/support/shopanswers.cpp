/*
 * Builds the JSON of fulfilment answers from the program's own store and variant tables, and
 * handlers that serve it from the loopback shop. A handler takes the location from the request's
 * query, picks the stores whose postal code equals it, and wraps their entries in the nested
 * answer document. The handlers keep only values captured when they are made, so the same location
 * gets the same content each time.
 */
#include "support/shopanswers.h"

#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace ShopAnswers {

namespace {

// The id must be in the table: qFatal ends the test program and does not return.
const Store &storeById(QStringView id)
{
    for (const Store &store : Store::all()) {
        if (store.id == id)
            return store;
    }
    qFatal("no such store");
}

// One store entry of a fulfilment answer, with all 8 variants unless `without` names one.
// Without `offers`, which variants are available turns with the store's postal code.
QJsonObject storeEntry(const Store &store, const QString &tag, int without = -1,
                       const Offers &offers = {}, const Wording &wording = {})
{
    QJsonObject parts;
    const auto &variants = Variant::all();
    for (int i = 0; i < int(variants.size()); ++i) {
        // The variant is missing from the entry altogether, not marked unavailable. The default -1
        // matches no index.
        if (i == without)
            continue;
        // The fifth character of the postal code shifts the pattern: with 7, variants 2 and 5 are
        // available, with 0 variants 0, 3 and 6. The code therefore needs at least five
        // characters.
        const bool available =
            offers ? offers(store, i) : (i + store.zip.at(4).digitValue()) % 3 == 0;
        // Wording is asked for unavailable variants as well, but its text is used only for
        // available ones.
        const QString availableText = wording ? wording(store, i) : u"Heute <b>abholbar</b>"_s;
        parts.insert(
            variants[std::size_t(i)].id,
            QJsonObject{{u"pickupDisplay"_s, available ? u"available"_s : u"unavailable"_s},
                        {u"pickupSearchQuote"_s,
                         (available ? availableText : u"Nicht verfügbar"_s) + tag}});
    }
    return QJsonObject{{u"storeName"_s, u"Apple "_s + store.name.toString()},
                       {u"partsAvailability"_s, parts}};
}

// The whole answer around its store entries.
QJsonObject answerDocument(const QJsonArray &stores)
{
    return QJsonObject{
        {u"body"_s,
         QJsonObject{{u"content"_s,
                      QJsonObject{{u"pickupMessage"_s, QJsonObject{{u"stores"_s, stores}}}}}}}};
}

} // namespace

QString locationOf(const TestShop::Request &request)
{
    return request.query().queryItemValue(u"location"_s);
}

QByteArray answerFor(const QString &location, const QList<QStringView> &alsoNamed, int without)
{
    QJsonArray stores;
    for (const Store &store : Store::all()) {
        if (store.zip == location)
            stores.append(storeEntry(store, {}, without));
    }
    // These entries name the asked location in their quote, which shows what request they came
    // from. A store that is also at the location would be entered twice, so nearby() filters those
    // out.
    for (QStringView id : alsoNamed)
        stores.append(storeEntry(storeById(id), u" (aus "_s + location + u')'));
    return QJsonDocument(answerDocument(stores)).toJson(QJsonDocument::Compact);
}

// An empty `offers` falls back to the postal code's pattern, an empty `wording` to the standard
// text.
QByteArray answerWith(const QString &location, const Offers &offers, const Wording &wording)
{
    QJsonArray stores;
    for (const Store &store : Store::all()) {
        if (store.zip == location)
            stores.append(storeEntry(store, {}, -1, offers, wording));
    }
    return QJsonDocument(answerDocument(stores)).toJson(QJsonDocument::Compact);
}

QList<QStringView> nearestStores(const QString &location, int count)
{
    std::vector<const Store *> stores;
    for (const Store &store : Store::all())
        stores.push_back(&store);
    const int asked = location.toInt();
    // Nearness is the difference between postal codes as numbers, not a distance on the map: for
    // 10000, 10700 comes before 12000. The stable sort keeps equally near stores in table order.
    std::stable_sort(stores.begin(), stores.end(), [asked](const Store *a, const Store *b) {
        return std::abs(a->zip.toInt() - asked) < std::abs(b->zip.toInt() - asked);
    });
    QList<QStringView> ids;
    for (const Store *store : stores) {
        if (ids.size() == count)
            break;
        ids.append(store->id);
    }
    return ids;
}

TestShop::Handler nearby(int count, int delayMs)
{
    return [count, delayMs](const TestShop::Request &request) {
        const QString location = locationOf(request);
        QList<QStringView> others;
        for (QStringView id : nearestStores(location, count)) {
            // answerFor enters the stores at the location itself, yet they count towards `count`:
            // with 3 asked and one store there, two others are added.
            if (storeById(id).zip != location)
                others.append(id);
        }
        return TestShop::Answer::json(answerFor(location, others)).delayed(delayMs);
    };
}

TestShop::Handler complete(int delayMs)
{
    return [delayMs](const TestShop::Request &request) {
        return TestShop::Answer::json(answerFor(locationOf(request))).delayed(delayMs);
    };
}

TestShop::Handler halfway(int answered)
{
    // The same cut of sortedZips as in keysAnsweredHalfway(); the two must stay alike for the
    // expected keys to match the answers.
    const QStringList locations = sortedZips.mid(0, answered);
    return [locations](const TestShop::Request &request) {
        const QString location = locationOf(request);
        return locations.contains(location) ? TestShop::Answer::json(answerFor(location))
                                            : TestShop::Answer::silent();
    };
}

QStringList keysAnsweredHalfway(int answered)
{
    const QStringList locations = sortedZips.mid(0, answered);
    QStringList keys;
    for (const Store &store : Store::all()) {
        if (!locations.contains(store.zip.toString()))
            continue;
        // An answer from halfway() leaves out no variant, so each store at an answered location
        // gives one key per variant.
        for (const Variant &variant : Variant::all())
            keys.append(readingKey(store, variant));
    }
    // Sorted, so that the result does not depend on the order of the tables.
    keys.sort();
    return keys;
}

} // namespace ShopAnswers
