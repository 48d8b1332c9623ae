/*
 * Holds the fixed data on stores and product variants and hands it out as one shared, read-only
 * catalogue. The first call to Catalogue::standard() runs build(), which copies the store table
 * and derives the variants from the part number bases. Store::all() and Variant::all() return
 * lists inside that same object, so whichever is called first builds everything.
 */
#include "model/catalogue.h"

#include <QDateTime>

#include <array>

namespace {

// The size is written out: a row too many does not compile, but a row too few leaves an empty
// store at the end.
constexpr std::array<Store, 16> stores{{
    {u"sindelfingen", u"Sindelfingen", u"Sindelfingen", u"71065", u"sindelfingen"},
    {u"augsburg", u"Augsburg", u"City-Galerie", u"86153", u"citygalerie"},
    {u"rosen", u"München", u"Rosenstraße", u"80331", u"rosenstrasse"},
    {u"oez", u"München", u"OEZ", u"80993", u"oez"},
    {u"kudamm", u"Berlin", u"Kurfürstendamm", u"10719", u"kurfuerstendamm"},
    {u"rosenthal", u"Berlin", u"Rosenthaler Straße", u"10178", u"rosenthalerstrasse"},
    {u"alstertal", u"Hamburg", u"Alstertal", u"22391", u"alstertal"},
    {u"jungfernstieg", u"Hamburg", u"Jungfernstieg", u"20354", u"jungfernstieg"},
    {u"frankfurt", u"Frankfurt", u"Große Bockenheimer Straße", u"60313",
     u"grossebockenheimerstrasse"},
    {u"mtz", u"Sulzbach", u"MTZ", u"65843", u"mtz"},
    {u"hannover", u"Hannover", u"Hannover", u"30159", u"hannover"},
    {u"duesseldorf", u"Düsseldorf", u"Düsseldorf", u"40212", u"duesseldorf"},
    {u"rheincenter", u"Köln", u"Rhein Center", u"50858", u"rheincenter"},
    {u"schildergasse", u"Köln", u"Schildergasse", u"50667", u"schildergasse"},
    {u"centro", u"Oberhausen", u"CentrO", u"46047", u"centro"},
    {u"dresden", u"Dresden", u"Altmarkt-Galerie", u"01067", u"altmarktgalerie"},
}};

// Part numbers are a base and "ZD/A"; the colours alternate, the sizes go up in pairs.
constexpr std::array<QStringView, 8> bases{u"MK2D4", u"MK2E4", u"MK2F4", u"MK2G4",
                                           u"MK2H4", u"MK2J4", u"MK2K4", u"MK2L4"};

Catalogue build()
{
    Catalogue catalogue;
    catalogue.product = QStringLiteral("iPhone Duo");
    catalogue.stores.assign(stores.begin(), stores.end());
    catalogue.colours = {QStringLiteral("Sternenweiß"), QStringLiteral("Nachthimmel")};
    catalogue.sizes = {QStringLiteral("256 GB"), QStringLiteral("512 GB"), QStringLiteral("1 TB"),
                       QStringLiteral("2 TB")};
    catalogue.variants.reserve(bases.size());
    // The position of a base alone decides its variant, so the order of bases, colours and sizes
    // must stay in step. For i = 5, MK2J4 gets colour 5 % 2 = 1 (Nachthimmel) and size 5 / 2 = 2
    // (1 TB). Eight bases use up two colours times four sizes; a ninth would index past the sizes.
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const auto n = qsizetype(i);
        catalogue.variants.push_back({bases[i].toString().append(u"ZD/A"),
                                      catalogue.colours.at(n % catalogue.colours.size()),
                                      catalogue.sizes.at(n / catalogue.colours.size())});
    }
    // The offset is part of the text, so the instant is the same in whatever time zone the machine
    // runs: midnight at +02:00 is 22:00 UTC of the day before.
    catalogue.launch = Instants::fromDateTime(
        QDateTime::fromString(QStringLiteral("2026-10-23T00:00:00+02:00"), Qt::ISODate));
    catalogue.storePath = QStringLiteral("/de/retail/%1/");
    catalogue.productPath = QStringLiteral("/de/shop/buy-iphone/iphone-duo");
    catalogue.fulfilmentPath = QStringLiteral("/de/shop/fulfillment-messages");
    return catalogue;
}

} // namespace

const Catalogue &Catalogue::standard()
{
    // Threads that arrive during the first call wait until build() is done. The object then lives
    // until the program exits, so callers may keep references to it or its lists.
    static const Catalogue catalogue = build(); // initialised exactly once
    return catalogue;
}

const std::vector<Store> &Store::all()
{
    return Catalogue::standard().stores;
}

const std::vector<Variant> &Variant::all()
{
    return Catalogue::standard().variants;
}
