#pragma once

#include "model/store.h"

#include <QModelIndex>
#include <QPoint>

#include <functional>
#include <vector>

class CellView;
class LinkButton;
class MatrixModel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace MatrixParts {
class StoreRow;
}

// The matrix's store rows, one per row of the model. Each row's widget is made at once (the
// filter shows and hides it, and it keeps the row's place and height); what is inside (store
// column, cells, pre-launch band) is made by fill(), at once or when the row comes into view.
class MatrixRows
{
public:
    // The store column: the larger of Style::storeWidth and what the longest city or store name
    // of the catalogue needs beside the symbol, in the fonts in use.
    static int storeColumnWidth();

    struct Row
    {
        Store store;
        int modelRow = 0;
        MatrixParts::StoreRow *widget = nullptr;
        bool filled = false;
        QWidget *storeColumn = nullptr;
        LinkButton *link = nullptr; // none without a usable shop address
        QWidget *cells = nullptr;
        std::vector<CellView *> cellViews{}; // in column order
        QWidget *band = nullptr;
    };

    // A cell asks for its context menu at `globalPos`.
    using MenuRequest = std::function<void(const CellView &cell, const QPoint &globalPos)>;

    // The rows of `model`, their widgets added to `layout` of `content`.
    MatrixRows(const MatrixModel &model, QWidget *content, QVBoxLayout *layout,
               MenuRequest menuRequest);

    std::vector<Row> &all() { return m_rows; }
    const std::vector<Row> &all() const { return m_rows; }
    // The rows listed now, in order.
    std::vector<const Row *> shown() const;
    // Lists the rows for which `listed(model row)` holds, tinting every other one; the number
    // listed.
    int list(const std::function<bool(int modelRow)> &listed);

    // The widget of `column` of `row` (0 the store column, 1 to the model's column count the
    // cells), made on first need; null outside them.
    QWidget *widgetAt(const Row &row, int column) const;
    // The cell of the model's `row` and `column`, null while its row is not made.
    CellView *cell(int row, int column) const;
    // The last column the cursor reaches: the cells while the sales run, else the store column.
    int lastColumn() const;

    // The cells of the model's range have changed (`roles`: which of their roles, empty: all).
    void takeData(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                  const QList<int> &roles);
    // The cells while the sales run, else the pre-launch band.
    void showLive(bool live);
    bool live() const { return m_live; }

    // Makes what is inside the row, once.
    void fill(Row &row);
    // The listed rows from the top that `area` shows at its height, then (after the frame
    // they are drawn in) all the others, one turn of the event loop of `context` later.
    void fillInView(const QScrollArea *area);
    void fillAfterFrame(QObject *context);
    void fillAll();
    bool allFilled() const { return m_allFilled; }

private:
    // The same for a row handed out as const: its contents are made on first need.
    void ensureFilled(const Row &row) const
    {
        const_cast<MatrixRows *>(this)->fill(const_cast<Row &>(row));
    }

    const MatrixModel &m_model;
    MenuRequest m_menuRequest;
    std::vector<Row> m_rows;
    bool m_live = false;
    bool m_allFilled = false;
    bool m_restScheduled = false;
    int m_rowHeight = 0; // of a filled row; the height an unfilled one keeps free
};
