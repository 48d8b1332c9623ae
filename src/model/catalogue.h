#pragma once

#include "model/instant.h"
#include "model/store.h"
#include "model/variant.h"

#include <QString>
#include <QStringList>

#include <vector>

// What is watched: the product, its variants, the stores, the sales start and the shop's paths.
// Every count, list and date that the program shows or asks for follows one catalogue;
// standard() is the one the program watches, and tests build smaller ones.
struct Catalogue
{
    QString product;               // shown to the user, "iPhone Duo"
    std::vector<Store> stores;     // in the table's order (the display order sorts them)
    std::vector<Variant> variants; // in part-number order
    QStringList colours;           // the matrix's colour groups, left to right
    QStringList sizes;             // the storage columns of each colour group, left to right
    Instant launch;                // the sales start: no query before it
    QString storePath;             // a store's web page, %1 the store's slug
    QString productPath;           // the product's page in the shop
    QString fulfilmentPath;        // the query for the pickup availability

    // True at and after the sales start.
    bool isLive(Instant at) const { return at >= launch; }

    // The 16 stores, 8 variants in two colours and four sizes, and the sales start
    // 2026-10-23T00:00:00+02:00. Built once on first use (safe against concurrent first use).
    static const Catalogue &standard();
};
