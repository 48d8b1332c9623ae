/*
 * Runs a fixed sequence of checks on the launch boundary, the store and variant catalogues and the
 * response parser, and stops at the first that fails. The parser gets a response built in memory
 * from the catalogue's own variant ids, so the catalogue checks have to come before it.
 */
#include "app/selftest.h"

#include "model/launch.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/diagnostics.h"
#include "service/storeapi.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// One store with three variants, one for each answer the parser must tell apart: available with
// markup in its text, unavailable, and unknown. The store is given by name only, while run() looks
// the readings up under its id.
QByteArray fixture()
{
    const auto &variants = Variant::all();
    const QJsonObject parts{
        {variants[0].id, QJsonObject{{QStringLiteral("pickupDisplay"), QStringLiteral("available")},
                                     {QStringLiteral("pickupSearchQuote"),
                                      QStringLiteral("Heute <b>abholbar</b>")}}},
        {variants[1].id,
         QJsonObject{{QStringLiteral("pickupDisplay"), QStringLiteral("unavailable")}}},
        {variants[2].id, QJsonObject{{QStringLiteral("pickupDisplay"), QStringLiteral("unknown")}}},
    };
    const QJsonObject entry{{QStringLiteral("storeName"), QStringLiteral("Apple Rosenstraße")},
                            {QStringLiteral("partsAvailability"), parts}};
    const QJsonObject document{
        {QStringLiteral("body"),
         QJsonObject{{QStringLiteral("content"),
                      QJsonObject{{QStringLiteral("pickupMessage"),
                                   QJsonObject{{QStringLiteral("stores"), QJsonArray{entry}}}}}}}}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

} // namespace

namespace SelfTest {

int run()
{
    int step = 0;
    auto check = [&step](bool holds) {
        // Counted before the result is looked at, so the first check is number 1 and a failure
        // can't return 0, the value for success.
        ++step;
        if (!holds)
            Diagnostics::write(QStringLiteral("Selbsttest: Prüfung %1 fehlgeschlagen").arg(step));
        return holds;
    };

    // The boundary belongs to the live side: one second before is not live, the exact instant is.
    const Instant launch = Launch::date();
    if (!check(!Launch::isLive(launch - Seconds(1))))
        return step;
    if (!check(Launch::isLive(launch)))
        return step;

    // A set drops duplicates, so two stores sharing an id would make the count fall short.
    QSet<QStringView> storeIds;
    for (const Store &store : Store::all())
        storeIds.insert(store.id);
    if (!check(storeIds.size() == 16))
        return step;

    const auto &variants = Variant::all();
    // This also guards the indexing of variants 0 to 2 in fixture() and below.
    if (!check(variants.size() == 8))
        return step;
    QSet<QString> variantIds;
    for (const Variant &variant : variants)
        variantIds.insert(variant.id);
    if (!check(variantIds.size() == 8))
        return step;

    const QByteArray json = fixture();
    const ParseResult parsed = StoreAPI::parse(json, launch);
    if (!check(!json.isEmpty() && parsed.ok()))
        return step;
    // Three variants went in and two readings come out: the unknown one must leave no entry, not
    // one marked unavailable.
    if (!check(parsed.readings.size() == 2))
        return step;

    const QString rosen = QStringLiteral("rosen");
    const auto first = parsed.readings.constFind(rosen + variants[0].id);
    // The end test comes first because the iterator may not be dereferenced there. The expected
    // text has lost the <b> tags of the fixture.
    if (!check(first != parsed.readings.constEnd() && first->text == u"Heute abholbar"))
        return step;
    if (!check(first->available))
        return step;
    const auto second = parsed.readings.constFind(rosen + variants[1].id);
    if (!check(second != parsed.readings.constEnd() && !second->available))
        return step;
    if (!check(!parsed.readings.contains(rosen + variants[2].id)))
        return step;

    // An HTML error page must be reported as a failure, not as a valid answer without readings.
    if (!check(!StoreAPI::parse(QByteArrayLiteral("<html>404</html>")).ok()))
        return step;
    return 0;
}

} // namespace SelfTest
