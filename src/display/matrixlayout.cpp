#include "display/matrixlayout.h"

#include "service/shopaddress.h"

namespace MatrixLayout {

const std::array<QString, 2> &colours()
{
    static const std::array<QString, 2> list{QStringLiteral("Sternenweiß"),
                                             QStringLiteral("Nachthimmel")};
    return list;
}

const std::array<QString, 4> &storages()
{
    static const std::array<QString, 4> list{QStringLiteral("256 GB"), QStringLiteral("512 GB"),
                                             QStringLiteral("1 TB"), QStringLiteral("2 TB")};
    return list;
}

std::vector<Variant> columns()
{
    std::vector<Variant> result;
    for (const QString &colour : colours()) {
        for (const Variant &variant : Variant::all()) {
            if (variant.color == colour)
                result.push_back(variant);
        }
    }
    return result;
}

QUrl storePage(const QUrl &shop, const Store &store)
{
    if (shop.isEmpty())
        return {};
    const QUrl url = ShopAddress::linkTo(shop, QStringLiteral("/de/retail/%1/").arg(store.slug));
    return url.isValid() ? url : QUrl();
}

QUrl productPage(const QUrl &shop)
{
    if (shop.isEmpty())
        return {};
    const QUrl url = ShopAddress::linkTo(shop, QStringLiteral("/de/shop/buy-iphone/iphone-duo"));
    return url.isValid() ? url : QUrl();
}

} // namespace MatrixLayout
