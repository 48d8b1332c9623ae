/*
 * Hands every caller the same immutable FulfilmentProtocol, created on the first call.
 */
#include "service/shopprotocol.h"

#include "service/fulfilment.h"

std::shared_ptr<const ShopProtocol> ShopProtocol::standard()
{
    static const std::shared_ptr<const ShopProtocol> fulfilment =
        std::make_shared<const FulfilmentProtocol>();
    return fulfilment;
}
