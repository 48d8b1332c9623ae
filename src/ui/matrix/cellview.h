#pragma once

#include "display/cellstate.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class MatrixModel;
class QContextMenuEvent;

// One cell of the matrix: draws the state of one variant at one store as the matrix's model
// has it (symbol and state text, and for a reading its time and a tooltip with the shop's
// wording). Told of changes by its owner (takeData()); widgets are touched only when what they
// show changes, so the one-second clock tick repaints nothing in a steady state.
class CellView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int symbolSize = 11; // points, beside 10 pt text
    static constexpr int cellPadding = 4; // points on each side, between neighbouring labels

    // The width of every variant column: the larger of Style::cellWidth and what the widest
    // state label (symbol and text) needs on one line in the application's font, so that no
    // state text wraps and every row keeps one height.
    static int columnWidth();

    // The cell of `model` at `row` and `column`.
    CellView(const MatrixModel &model, int row, int column, QWidget *parent = nullptr);

    // The model's cell has changed (its state, reading or time).
    void takeData();
    // Only the model's tooltip of the cell has changed.
    void toolTipChanged();

    int modelRow() const { return m_row; }
    int modelColumn() const { return m_column; }
    const Store &store() const;
    const Variant &variant() const;
    const QString &key() const;
    CellState state() const { return m_state; }
    const std::optional<Reading> &reading() const;
    // What the cell shows: the state text, the time line (empty without a reading) and the
    // tooltip as plain text (empty without a reading). shownText() is the state text as laid
    // out: whole on one line when it fits the column, else wrapped at a blank.
    QString text() const;
    QString shownText() const;
    QString timeText() const;
    // How it draws them: the state's symbol (empty before the first state), the colour of
    // symbol and text, the text's font; the time line's font, the same for every cell.
    QString symbol() const;
    QColor textColor() const;
    QFont textFont() const;
    static QFont timeFont();
    // Where it draws them, in the cell: the symbol's box, the state text and the time line (null
    // without a reading).
    struct Parts
    {
        QRect symbol;
        QRect text;
        QRect time;
    };
    Parts parts() const;
    // The model's tooltip, worked out when it is asked for (shown, read by a screen reader, or
    // here), not at every change of reading, state or history: 128 cells' dates are not
    // formatted before the first frame, nor again at each refresh for tooltips nobody opens.
    QString toolTipText() const;
    // The tooltip as handed to Qt's tooltip: the plain text escaped, so that it never reads as
    // markup.
    QString toolTipMarkup() const;

    QSize sizeHint() const override;
    // The height of every cell: that of its tallest state, so that neither a change of state
    // nor the states in a row change the row's height.
    static int steadyHeight();

Q_SIGNALS:
    // A context menu is asked for (right click, or the Menu key), to open at `globalPos`.
    void menuRequested(const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const MatrixModel &m_model;
    int m_row;
    int m_column;

    CellState m_state = CellState::noData;
    bool m_shown = false; // a state has been shown
    QString m_timeText;   // of the reading's time, empty without one
};
