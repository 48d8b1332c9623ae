#pragma once

#include "model/catalogue.h"
#include "service/shopprotocol.h"
#include "service/storeapi.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The shop's fulfilment endpoint of one catalogue: one GET per postal code for all the
// catalogue's variants on its fulfilmentPath, answered with JSON that StoreAPI::parse reads
// for the catalogue's stores and variants. 403, 404 and 429 refuse the query and end the
// refresh; 503 refuses only this query; 429 and 503 may ask us to wait (Retry-After). Only a
// 200 JSON answer is read.
class FulfilmentProtocol final : public ShopProtocol
{
public:
    explicit FulfilmentProtocol(Catalogue catalogue = Catalogue::standard());

    QNetworkRequest request(const QUrl &shop, const QString &location) const override;
    bool readsBody(const Http::Head &head) const override;
    Batch interpret(const Http::Answer &answer) const override;

    const Catalogue &catalogue() const { return m_catalogue; }

private:
    Catalogue m_catalogue;
    StoreAPI::Scope m_scope;
};

namespace StoreAPI {

// The address of the query for one location: base + the catalogue's fulfilmentPath + the query
// items, four and then parts.0 ... parts.N-1 for the N variants (12 for the standard catalogue).
QUrl requestUrl(const QUrl &shop, const QString &location,
                const Catalogue &catalogue = Catalogue::standard());

} // namespace StoreAPI
