#pragma once

#include "model/store.h"
#include "model/variant.h"
#include "ui/style.h"

#include <QFrame>
#include <QString>

#include <memory>
#include <utility>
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
    static constexpr int storeSymbolWidth = 24; // points, the frame of the store symbol
    static constexpr int storeSpacing = 12;     // points between the symbol and the names

    // The store column: the larger of Style::storeWidth and what the longest city or store name
    // of the catalogue needs beside the symbol, in the fonts in use.
    static int storeColumnWidth();
    // The store column, the variant columns (CellView::columnWidth()) and the padding on each
    // side; the content is centred in the card when the card is wider.
    static int contentWidth();

    // When the stores' rows are made. inViewFirst: the rows that the window shows at once are
    // made as it is laid out for its first frame, the others right after that frame (or as
    // soon as anything asks for them). atOnce: all of them here.
    enum class Rows { atOnce, inViewFirst };

    explicit MatrixView(Radar &radar, QWidget *parent = nullptr, Rows rows = Rows::atOnce);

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

    // The matrix as a table of the listed rows and of columnCount + 1 columns: 0 the store
    // column, 1 to 8 the cells in column order. Null outside it.
    int rowCount() const;
    QWidget *cellWidget(int row, int column) const;
    QWidget *headerWidget(int column) const; // the label over a column
    // Row and column of a widget of cellWidget(); -1, -1 for any other or a hidden row.
    std::pair<int, int> cellPosition(const QWidget *widget) const;

    // The keyboard's cell cursor: arrow keys, Home and End (with Ctrl: the first and last row),
    // Page Up and Page Down move it, a ring shows it while the matrix has the focus, and the
    // cell's tooltip text comes up with it. -1 while no row is listed.
    int cellCursorRow() const;
    int cellCursorColumn() const;
    void setCellCursor(int row, int column);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void cellCursorMoved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Opens the menu of the cell at `row`, `column`; false where there is no variant cell.
    bool requestMenu(int row, int column);

    struct Private;
    std::unique_ptr<Private> d;
};
