#pragma once

#include "model/catalogue.h"
#include "model/store.h"
#include "model/variant.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

// What the availability matrix puts where, for every view of it (the window's matrix and the
// command line's table and JSON): the header's colour and storage lists, the order of the
// variant columns and the address behind a store's name. Pure functions of the catalogue.
namespace MatrixLayout {

// The header's colour groups and, within each, its storage columns, left to right: the
// catalogue's colours and sizes.
const QStringList &colours(const Catalogue &catalogue = Catalogue::standard());
const QStringList &storages(const Catalogue &catalogue = Catalogue::standard());

// The variant columns: the variants of each colour in the catalogue's order, colour by colour
// (Sternenweiß 256 GB ... 2 TB, then Nachthimmel 256 GB ... 2 TB).
std::vector<Variant> columns(const Catalogue &catalogue = Catalogue::standard());

// The store's page on the shop's web site: the shop's base address (without user name and
// password) followed by the catalogue's store path, "/de/retail/<slug>/". Empty when `shop` is
// empty or the result is not a valid address; the matrix then shows the store's name as plain
// text.
QUrl storePage(const QUrl &shop, const Store &store,
               const Catalogue &catalogue = Catalogue::standard());

// The product's page in the shop, where it is bought: the shop's base address (without user
// name and password) followed by the catalogue's product path,
// "/de/shop/buy-iphone/iphone-duo". Empty when `shop` is empty or the result is not a valid
// address.
QUrl productPage(const QUrl &shop, const Catalogue &catalogue = Catalogue::standard());

} // namespace MatrixLayout
