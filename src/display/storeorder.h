#pragma once

#include "model/store.h"

#include <vector>

// The order in which the window, the command line and the notifications list stores (pure).
namespace StoreOrder {

// `stores` by city, then by name, each compared in the ordinal order of its Unicode scalar
// values after canonical composition; stores equal in both keep their order.
std::vector<Store> forDisplay(std::vector<Store> stores);

// Every store of the catalogue in that order.
std::vector<Store> all();

} // namespace StoreOrder
