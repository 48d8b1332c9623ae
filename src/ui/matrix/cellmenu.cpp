/*
 * Builds a cell's context menu: two links that open in the browser, then two ticks that write to
 * the watch list. The ticks are read from the list once, when the menu is built, and each change
 * goes straight back to it.
 */
#include "ui/matrix/cellmenu.h"

#include "alerts/watchlist.h"
#include "display/matrixlayout.h"
#include "model/store.h"
#include "model/variant.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>

namespace {

// The address is captured by value, since the action is triggered after the caller's `url` may be
// gone. An empty address leaves the entry visible but disabled.
QAction *addLink(QMenu *menu, const QString &text, const QString &name, const QUrl &url)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(name);
    action->setEnabled(!url.isEmpty());
    QObject::connect(action, &QAction::triggered, menu, [url] { QDesktopServices::openUrl(url); });
    return action;
}

} // namespace

namespace CellMenu {

QMenu *build(const QUrl &shop, WatchList *watchList, const Store &store, const Variant &variant,
             QWidget *parent, const Catalogue &catalogue)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("cellMenu"));
    // The menu deletes itself on closing, so a caller must not keep the pointer to show it again.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addLink(menu, QStringLiteral("Store-Seite öffnen"), QStringLiteral("openStorePage"),
            MatrixLayout::storePage(shop, store, catalogue));
    addLink(menu, catalogue.product + QStringLiteral(" im Shop öffnen"),
            QStringLiteral("openProductPage"), MatrixLayout::productPage(shop, catalogue));
    if (!watchList)
        return menu;

    menu->addSeparator();
    const QString storeId = store.id.toString();
    QAction *watchStore = menu->addAction(QStringLiteral("Diesen Store beobachten"));
    watchStore->setObjectName(QStringLiteral("watchStore"));
    watchStore->setCheckable(true);
    // Set before toggled is connected, so that showing the present state does not write it back to
    // the list.
    watchStore->setChecked(watchList->storeWatched(storeId));
    watchStore->setEnabled(watchList->enabled());
    // With the list as the receiver the connection ends when the list is destroyed, and the
    // captured pointer is not used after that.
    QObject::connect(watchStore, &QAction::toggled, watchList,
                     [watchList, storeId](bool on) { watchList->setStoresWatched({storeId}, on); });

    // A copy for the handler, which runs later and must not depend on the caller's `variant`.
    const QString variantId = variant.id;
    QAction *watchVariant = menu->addAction(QStringLiteral("Diese Variante beobachten"));
    watchVariant->setObjectName(QStringLiteral("watchVariant"));
    watchVariant->setCheckable(true);
    watchVariant->setChecked(watchList->variantWatched(variantId));
    watchVariant->setEnabled(watchList->enabled());
    QObject::connect(watchVariant, &QAction::toggled, watchList, [watchList, variantId](bool on) {
        watchList->setVariantsWatched({variantId}, on);
    });
    return menu;
}

} // namespace CellMenu
