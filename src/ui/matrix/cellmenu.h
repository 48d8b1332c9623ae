#pragma once

#include "model/catalogue.h"

#include <QUrl>

class QMenu;
class QWidget;
class WatchList;

// The context menu of a matrix cell: "Store-Seite öffnen" and "iPhone Duo im Shop öffnen" (in
// the browser; disabled without an address), then the watch list's ticks for the cell's store
// and its variant (absent without a watch list, disabled while notifications are off).
namespace CellMenu {

// A new menu, owned by `parent` and deleted when it closes; its addresses and the product's
// name are the catalogue's.
QMenu *build(const QUrl &shop, WatchList *watchList, const Store &store, const Variant &variant,
             QWidget *parent, const Catalogue &catalogue = Catalogue::standard());

} // namespace CellMenu
