#pragma once

#include "display/cellstate.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class History;
class QContextMenuEvent;
class QMenu;
class Radar;

// One cell of the matrix: the state of one variant at one store (symbol and state text, and
// for a reading its time and a tooltip with the shop's wording). Follows the tracker by itself:
// its reading (pickups), the clock (now) and, without a reading, busy. Widgets are touched only
// when what they show changes, so the one-second clock tick repaints nothing in a steady state.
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

    // Who tells the cell that the tracker's clock moved: the cell itself, through its own
    // connection to nowChanged, or its owner, which calls takeNow() for all its cells from one
    // connection (128 connections cost more at each tick than the cells' work).
    enum class FollowsNow { itself, throughOwner };

    CellView(Radar &radar, const Store &store, const Variant &variant, QWidget *parent = nullptr,
             FollowsNow followsNow = FollowsNow::itself);

    // The tracker's now has changed: the state of a reading may have turned (stale or fresh).
    void takeNow();
    // The first instant after `now` at which the clock alone changes the state (a fresh reading
    // turns stale, one stamped far ahead turns fresh), as long as the clock only moves forward;
    // the maximum instant when none does.
    Instant stateHoldsUntil(Instant now) const;

    const Store &store() const { return m_store; }
    const Variant &variant() const { return m_variant; }
    const QString &key() const { return m_key; }
    CellState state() const { return m_state; }
    const std::optional<Reading> &reading() const { return m_reading; }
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
    // The tooltip is worked out when it is asked for (shown, read by a screen reader, or here),
    // not at every change of reading, state or history: 128 cells' dates are not formatted
    // before the first frame, nor again at each refresh for tooltips nobody opens.
    QString toolTipText() const;
    // The tooltip as handed to Qt's tooltip: the plain text escaped, so that it never reads as
    // markup.
    QString toolTipMarkup() const;

    // With a history, the tooltip adds its line (when was the cell last available) and the
    // context menu offers "Verlauf …", the store's timeline.
    void setHistory(History *history);
    // With a history, adds a separator and "Verlauf …" to the cell's context menu.
    void addHistoryEntry(QMenu &menu);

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
    void takeReading();
    // The tooltip's text may have changed: it is worked out again when next asked for.
    void toolTipChanged();
    void takeState();
    void showState(CellState state);

    Radar &m_radar;
    Store m_store;
    Variant m_variant;
    QString m_key;

    std::optional<Reading> m_reading;
    CellState m_state = CellState::noData;
    bool m_shown = false; // a state has been shown
    mutable QString m_toolTipText;
    mutable bool m_toolTipCurrent = false;
    QPointer<History> m_history;

    QString m_timeText; // of the reading's time, kept while a state without one is shown
};
