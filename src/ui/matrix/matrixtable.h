#pragma once

#include <QString>

#include <utility>

class MatrixModel;
class QWidget;

// The matrix as a table, as its accessible interface reads it: the listed rows and
// columnCount() + 1 columns, 0 the store column and 1 to columnCount() the cells in column order;
// the model behind them; the cell cursor. Implemented by the matrix's widget.
class MatrixTable
{
public:
    virtual ~MatrixTable() = default;

    virtual const MatrixModel &model() const = 0;
    // The variant columns, beside the store column: as many as the catalogue has variants.
    virtual int columnCount() const = 0;
    // The number of listed rows, and the model's row of a listed one.
    virtual int rowCount() const = 0;
    virtual int modelRow(int row) const = 0;
    // Null outside the table.
    virtual QWidget *cellWidget(int row, int column) const = 0;
    virtual QWidget *headerWidget(int column) const = 0; // the label over a column
    // Row and column of a widget of cellWidget(); -1, -1 for any other or a hidden row.
    virtual std::pair<int, int> cellPosition(const QWidget *widget) const = 0;
    // The cell cursor; -1 while no row is listed.
    virtual int cellCursorRow() const = 0;
    virtual int cellCursorColumn() const = 0;
    virtual void setCellCursor(int row, int column) = 0;
    // What the matrix shows while no row is listed.
    virtual QString emptyText() const = 0;

protected:
    MatrixTable() = default;
    MatrixTable(const MatrixTable &) = default;
    MatrixTable &operator=(const MatrixTable &) = default;
};
