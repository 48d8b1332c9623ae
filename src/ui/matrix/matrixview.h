#pragma once

#include "model/catalogue.h"
#include "model/store.h"
#include "model/variant.h"
#include "ui/matrix/matrixparts.h"
#include "ui/matrix/matrixtable.h"
#include "ui/style.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class History;
class MatrixModel;
class QMenu;
class Radar;
class WatchList;
struct Variant;

// The availability matrix: a header of colour groups and sizes that stays put while the store
// rows scroll vertically, and moves with them when the whole matrix scrolls horizontally.
// One row per store is made once; the filter only shows, hides and re-tints rows, and the
// cells show what the matrix's model (MatrixModel) has, told of its changes from here.
class MatrixView : public QFrame, public MatrixTable
{
    Q_OBJECT
public:
    static constexpr int cornerRadius = MatrixParts::cornerRadius;
    static constexpr int sidePadding = MatrixParts::sidePadding;
    static constexpr int rowMinimumHeight = MatrixParts::rowMinimumHeight;
    static constexpr int dividerHeight = MatrixParts::dividerHeight;
    static constexpr int storeSymbolWidth = MatrixParts::storeSymbolWidth;
    static constexpr int storeSpacing = MatrixParts::storeSpacing;

    // The store column: the larger of Style::storeWidth and what the longest city or store name
    // of the catalogue needs beside the symbol, in the fonts in use.
    static int storeColumnWidth();
    // The store column, `columns` variant columns (CellView::columnWidth()) and the padding on
    // each side; the content is centred in the card when the card is wider.
    static int contentWidth(int columns = int(Catalogue::standard().variants.size()));

    // When the stores' rows are made. inViewFirst: the rows that the window shows at once are
    // made as it is laid out for its first frame, the others right after that frame (or as
    // soon as anything asks for them). atOnce: all of them here.
    enum class Rows { atOnce, inViewFirst };

    explicit MatrixView(Radar &radar, QWidget *parent = nullptr, Rows rows = Rows::atOnce);

    ~MatrixView() override;

    // What the matrix shows.
    const MatrixModel &model() const override;

    // Gives the model the process's history (the cells' tooltip line); with a history request
    // too, the cells' menus offer "Verlauf …".
    void setHistory(History *history);
    // Asked to show the history of a store: the window opens it (the matrix opens no window).
    using HistoryRequest = std::function<void(History &history, const Store &store)>;
    void setHistoryRequest(HistoryRequest request);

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

    // The catalogue of the tracker the matrix shows.
    const Catalogue &catalogue() const;
    // The variant columns: as many as the catalogue has variants.
    int columnCount() const override;

    // The matrix as a table of the listed rows and of columnCount() + 1 columns: 0 the store
    // column, 1 to columnCount() the cells in column order. Null outside it.
    int rowCount() const override;
    int modelRow(int row) const override;
    QWidget *cellWidget(int row, int column) const override;
    QWidget *headerWidget(int column) const override; // the label over a column
    // Row and column of a widget of cellWidget(); -1, -1 for any other or a hidden row.
    std::pair<int, int> cellPosition(const QWidget *widget) const override;
    QString emptyText() const override;

    // The keyboard's cell cursor: arrow keys, Home and End (with Ctrl: the first and last row),
    // Page Up and Page Down move it, a ring shows it while the matrix has the focus, and the
    // cell's tooltip text comes up with it. -1 while no row is listed.
    int cellCursorRow() const override;
    int cellCursorColumn() const override;
    void setCellCursor(int row, int column) override;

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
