#pragma once

#include <QStringView>

#include <vector>

// One retail store. The texts are string literals with static storage.
struct Store
{
    QStringView id;   // lower-case ASCII key, first half of every reading key
    QStringView city; // shown to the user
    QStringView name; // the store's own name; the shop's store names are matched against it
    QStringView zip;  // five digits, kept as text for the leading zero
    QStringView slug; // path segment of the store's web page

    // The stores of Catalogue::standard().
    static const std::vector<Store> &all();
};
