#pragma once

#include "model/store.h"
#include "ui/style.h"

#include <QFrame>
#include <QString>

#include <memory>
#include <vector>

class History;
class QMenu;
class Radar;
class WatchList;
struct Variant;

// The availability matrix: a header of colour groups and sizes that stays put while the store
// rows scroll vertically, and moves with them when the whole matrix scrolls horizontally.
// One row per store is made once; the filter only shows, hides and re-tints rows, and every
// cell follows the tracker by itself.
class MatrixView : public QFrame
{
    Q_OBJECT
public:
    static constexpr int cornerRadius = 16;
    static constexpr int columnCount = 8;
    static constexpr int sidePadding = 16;      // points left and right of the header and rows
    static constexpr int rowMinimumHeight = 57; // points, without the divider under the row
    static constexpr int dividerHeight = 1;     // points, the line under the header and each row
    // The store column, the variant columns and the padding on each side.
    static constexpr int contentWidth =
        Style::storeWidth + columnCount * Style::cellWidth + 2 * sidePadding;

    explicit MatrixView(Radar &radar, QWidget *parent = nullptr);

    // Gives every cell the process's history (tooltip line, "Verlauf …").
    void setHistory(History *history);
    ~MatrixView() override;

    void setSearch(const QString &search);
    void setOnlyAvailable(bool onlyAvailable);
    QString search() const;
    bool onlyAvailable() const;

    // The watch list that the cells' context menus tick; null: the menus offer the links only.
    void setWatchList(WatchList *watchList);
    // The context menu of the cell of `store` and `variant` (new, owned by the matrix, deleted
    // when it closes), and that menu opened at `globalPos`.
    QMenu *cellMenu(const Store &store, const Variant &variant);
    void openCellMenu(const Store &store, const Variant &variant, const QPoint &globalPos);

    // The stores listed now, in order.
    std::vector<Store> shownStores() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
