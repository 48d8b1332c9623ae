#pragma once

#include <QString>

#include <vector>

// One product variant of the tracked phone.
struct Variant
{
    QString id; // part number such as MK2D4ZD/A
    QString color;
    QString storage;

    // The variants of Catalogue::standard().
    static const std::vector<Variant> &all();
};
