/*
 * Hands out the standard catalogue's own variant list, not a copy.
 */
#include "model/variant.h"

#include "model/catalogue.h"

const std::vector<Variant> &Variant::all()
{
    return Catalogue::standard().variants;
}
