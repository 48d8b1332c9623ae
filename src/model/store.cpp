/*
 * Hands out the standard catalogue's own store list, not a copy.
 */
#include "model/store.h"

#include "model/catalogue.h"

const std::vector<Store> &Store::all()
{
    return Catalogue::standard().stores;
}
