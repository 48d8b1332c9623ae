#pragma once

#include <QString>

#include <vector>

// One product variant of the tracked phone.
struct Variant
{
    QString id; // part number such as MK2D4ZD/A
    QString color;
    QString storage;

    // The 8 variants, built once on first use (safe against concurrent first use).
    static const std::vector<Variant> &all();
};
