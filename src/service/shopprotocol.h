#pragma once

#include "model/batch.h"
#include "service/boundedget.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <memory>

// How one shop is asked for the readings at one location and what its answers mean; the
// transport (a BoundedGet) knows nothing of it. A shop or country of its own is one more
// implementation beside FulfilmentProtocol.
class ShopProtocol
{
public:
    virtual ~ShopProtocol() = default;

    // The request for the readings at `location` (a postal code) of the shop at `shop`: its
    // address and headers. The GET adds its own bounds.
    virtual QNetworkRequest request(const QUrl &shop, const QString &location) const = 0;

    // Whether the body of an answer with this head is read; any other body is dropped unread.
    virtual bool readsBody(const Http::Head &head) const = 0;

    // What an answer means: readings, or why there are none (with the host of `answer.url`),
    // whether it ends the refresh and how long the shop asked us to wait. An answer whose body
    // was read is interpreted on a worker thread: this must not touch shared state.
    virtual Batch interpret(const Http::Answer &answer) const = 0;

    // Today's shop.
    static std::shared_ptr<const ShopProtocol> standard();
};
