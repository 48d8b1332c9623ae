#include "model/variant.h"

#include <array>

namespace {
constexpr std::array<QStringView, 8> bases{u"MK2D4", u"MK2E4", u"MK2F4", u"MK2G4",
                                           u"MK2H4", u"MK2J4", u"MK2K4", u"MK2L4"};
constexpr std::array<QStringView, 8> storages{u"256 GB", u"256 GB", u"512 GB", u"512 GB",
                                              u"1 TB",   u"1 TB",   u"2 TB",   u"2 TB"};

std::vector<Variant> build()
{
    std::vector<Variant> variants;
    variants.reserve(bases.size());
    for (std::size_t i = 0; i < bases.size(); ++i) {
        variants.push_back(
            {bases[i].toString().append(u"ZD/A"),
             i % 2 == 0 ? QStringLiteral("Sternenweiß") : QStringLiteral("Nachthimmel"),
             storages[i].toString()});
    }
    return variants;
}
} // namespace

const std::vector<Variant> &Variant::all()
{
    static const std::vector<Variant> variants = build(); // initialised exactly once
    return variants;
}
