/*
 * Derives the matrix's columns and its web addresses from the catalogue. Both address functions
 * join a catalogue path to the shop's base address through ShopAddress::linkTo().
 */
#include "display/matrixlayout.h"

#include "service/shopaddress.h"

namespace MatrixLayout {

const QStringList &colours(const Catalogue &catalogue)
{
    return catalogue.colours;
}

const QStringList &storages(const Catalogue &catalogue)
{
    return catalogue.sizes;
}

std::vector<Variant> columns(const Catalogue &catalogue)
{
    std::vector<Variant> result;
    // The outer loop sets the colour order, the inner one keeps the catalogue's order within a
    // colour. A variant whose colour is not listed gets no column.
    for (const QString &colour : catalogue.colours) {
        for (const Variant &variant : catalogue.variants) {
            if (variant.color == colour)
                result.push_back(variant);
        }
    }
    return result;
}

QUrl storePage(const QUrl &shop, const Store &store, const Catalogue &catalogue)
{
    if (shop.isEmpty())
        return {};
    const QUrl url = ShopAddress::linkTo(shop, catalogue.storePath.arg(store.slug));
    // An invalid address becomes an empty one, so callers need only one test for "no link".
    return url.isValid() ? url : QUrl();
}

QUrl productPage(const QUrl &shop, const Catalogue &catalogue)
{
    if (shop.isEmpty())
        return {};
    const QUrl url = ShopAddress::linkTo(shop, catalogue.productPath);
    return url.isValid() ? url : QUrl();
}

} // namespace MatrixLayout
