#pragma once

#include "model/store.h"
#include "model/variant.h"

#include <QString>
#include <QUrl>

#include <array>
#include <vector>

// What the availability matrix puts where, for every view of it (the window's matrix and the
// command line's table and JSON): the header's colour and storage lists, the order of the
// variant columns and the address behind a store's name. Pure functions of the catalogue.
namespace MatrixLayout {

// The header's colour groups and, within each, its storage columns, left to right.
const std::array<QString, 2> &colours();
const std::array<QString, 4> &storages();

// The variant columns: the variants of each colour in Variant::all() order, colour by colour
// (Sternenweiß 256 GB ... 2 TB, then Nachthimmel 256 GB ... 2 TB).
std::vector<Variant> columns();

// The store's page on the shop's web site: the shop's base address (without user name and
// password) followed by "/de/retail/<slug>/". Empty when `shop` is empty or the result is not a
// valid address; the matrix then shows the store's name as plain text.
QUrl storePage(const QUrl &shop, const Store &store);

// The product's page in the shop, where it is bought: the shop's base address (without user
// name and password) followed by "/de/shop/buy-iphone/iphone-duo". Empty when `shop` is empty
// or the result is not a valid address.
QUrl productPage(const QUrl &shop);

} // namespace MatrixLayout
