#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class MatrixRows;
class QKeyEvent;
class QScrollArea;

// The keyboard's cell cursor: a ring in the focus colour over the cell or store column it is
// on, as its sibling, following that widget when the layout moves it.
class FocusRing : public QWidget
{
public:
    static constexpr int ringWidth = 2; // points

    explicit FocusRing(QWidget *parent);

    void setTarget(QWidget *target);
    QWidget *target() const { return m_target; }
    void setShown(bool shown);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_target; // a cell or store column, gone with its row
    bool m_shown = false;
};

// The matrix's cell cursor on its listed rows: kept by store, so that it stays on its store
// when the filter changes; scrolled into view and announced while the matrix has the focus.
class MatrixCursor
{
public:
    // `moved`: the cursor is on another cell, or its cell is to be announced again.
    MatrixCursor(QWidget &matrix, MatrixRows &rows, QScrollArea *outer, QScrollArea *inner,
                 QWidget *rowsContent, std::function<void()> moved);

    QWidget *target() const { return m_ring->target(); }
    // The column (0 the store column, 1 to 8 the cells), kept while no row is listed.
    int column() const { return m_column; }

    // Puts the cursor on a listed row and column (clamped), scrolls it into view and tells
    // assistive technology; `announce` also shows the cell's tooltip text.
    void move(int row, int column, bool announce);
    // After the rows or the launch state changed: the cursor on a listed row, or on none.
    void keep();
    // The ring shows while the matrix has the focus.
    void setShown(bool shown);

    // The key table: arrow keys, Home and End (with Ctrl: the first and last row), Page Up and
    // Page Down move the cursor from `row`; false for any other key.
    bool moveByKey(const QKeyEvent &event, int row);

private:
    QWidget &m_matrix;
    MatrixRows &m_rows;
    QScrollArea *m_outer;
    QScrollArea *m_inner;
    FocusRing *m_ring;
    std::function<void()> m_moved;
    QString m_store; // of the cursor's row; empty before it has been anywhere
    int m_column = 1;
};
