#pragma once

#include "service/shopprotocol.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// The shop's fulfilment endpoint: one GET per postal code for all variants, answered with JSON
// that StoreAPI::parse reads. 403, 404 and 429 refuse the query and end the refresh; 503
// refuses only this query; 429 and 503 may ask us to wait (Retry-After). Only a 200 JSON answer
// is read.
class FulfilmentProtocol final : public ShopProtocol
{
public:
    QNetworkRequest request(const QUrl &shop, const QString &location) const override;
    bool readsBody(const Http::Head &head) const override;
    Batch interpret(const Http::Answer &answer) const override;
};

namespace StoreAPI {

// The address of the query for one location: base + path + the 12 query items.
QUrl requestUrl(const QUrl &shop, const QString &location);

} // namespace StoreAPI
