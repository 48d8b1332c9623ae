/*
 * Keeps the keyboard's place in the matrix and draws a ring around it. Keys and changes of the
 * rows both end in MatrixCursor::move(), which limits the position to the listed rows, records it
 * as store and column, and hands the widget there to the ring. Only while the matrix has the focus
 * does it go on to scroll, show the tooltip and call `moved`. The ring watches its target's events
 * to stay over it.
 */
#include "ui/matrix/matrixcursor.h"

#include "ui/matrix/cellview.h"
#include "ui/matrix/matrixparts.h"
#include "ui/matrix/matrixrows.h"
#include "ui/style.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

FocusRing::FocusRing(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cellCursor"));
    // The ring lies on top of the cell and would otherwise take its clicks and hovering.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void FocusRing::setTarget(QWidget *target)
{
    if (target == m_target)
        return;
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (!target) {
        hide();
        return;
    }
    // The ring must be the target's sibling, because follow() copies the target's geometry, which
    // is relative to the parent. A change of parent hides a widget; follow() shows it again.
    setParent(target->parentWidget());
    target->installEventFilter(this);
    follow();
}

void FocusRing::setShown(bool shown)
{
    m_shown = shown;
    follow();
}

bool FocusRing::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        follow();
        break;
    default:
        break;
    }
    // The events are only watched; the target still has to receive them.
    return false;
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Style::focus(), ringWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen is drawn centred on its path, so half its width, 2 / 2.0 = 1, keeps the whole stroke
    // inside the widget.
    const qreal inset = ringWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
}

void FocusRing::follow()
{
    // isHidden() tells whether the target itself was hidden, so a target in a window not yet open
    // still gets its ring.
    const bool visible = m_shown && m_target && !m_target->isHidden();
    if (visible) {
        setGeometry(m_target->geometry());
        raise();
    }
    if (isHidden() == visible)
        setVisible(visible);
}

MatrixCursor::MatrixCursor(QWidget &matrix, MatrixRows &rows, QScrollArea *outer,
                           QScrollArea *inner, QWidget *rowsContent, std::function<void()> moved)
    : m_matrix(matrix), m_rows(rows), m_outer(outer), m_inner(inner),
      m_ring(new FocusRing(rowsContent)), m_moved(std::move(moved))
{
}

void MatrixCursor::move(int row, int column, bool announce)
{
    const std::vector<const MatrixRows::Row *> shown = m_rows.shown();
    if (shown.empty()) {
        // Store and column are left as they are, so that keep() can return to them once rows are
        // listed again.
        m_ring->setTarget(nullptr);
        return;
    }
    // Keys may ask for a row outside the list: with five rows, -1 becomes 0 and 7 becomes 4. The
    // check for an empty list must come first, as std::clamp needs an upper bound not below the
    // lower.
    row = std::clamp(row, 0, int(shown.size()) - 1);
    column = std::clamp(column, 0, m_rows.lastColumn());
    const MatrixRows::Row &target = *shown.at(std::size_t(row));
    // Compared by store, not row number, and before the old values are overwritten: a store that
    // only shifts in the list has not moved.
    const bool moved = target.store.id != m_store || column != m_column;
    m_store = target.store.id.toString();
    m_column = column;
    QWidget *widget = m_rows.widgetAt(target, column);
    m_ring->setTarget(widget);
    if (!m_matrix.hasFocus())
        return;
    // In view: the row in the rows' area (which only scrolls up and down), the column in the
    // sideways scrolling.
    m_inner->ensureWidgetVisible(target.widget, 0, 0);
    // Making the row visible may also have scrolled this area sideways, which is undone; sideways
    // scrolling belongs to the outer area.
    m_inner->horizontalScrollBar()->setValue(0);
    m_outer->ensureWidgetVisible(widget, FocusRing::ringWidth, 0);
    if (announce) {
        // The cell's tooltip (the shop's text and the time), within reach of the keyboard.
        const auto *cell = qobject_cast<const CellView *>(widget);
        const QString toolTip = cell ? cell->toolTipMarkup() : QString();
        if (column > 0 && !toolTip.isEmpty())
            QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), toolTip, widget);
        else
            QToolTip::hideText();
    }
    // With `announce`, a key that cannot go further, such as Left in column 0, has its cell
    // announced again.
    if ((moved || announce) && m_moved)
        m_moved();
}

void MatrixCursor::keep()
{
    // The same store if it is still listed, else the row that now stands where it stood; the
    // first row before the cursor has been anywhere.
    int at = 0;
    // Counts the listed rows ahead of the cursor's store, hidden stores included in the walk. If
    // the second of four stores is filtered out under the cursor, the count stops at 1, now the
    // third store's place; past the end, move() takes the last row.
    for (const MatrixRows::Row &row : m_rows.all()) {
        if (m_store.isEmpty() || row.store.id == m_store)
            break;
        if (!row.widget->isHidden())
            ++at;
    }
    move(at, m_column, false);
}

void MatrixCursor::setShown(bool shown)
{
    m_ring->setShown(shown);
}

bool MatrixCursor::moveByKey(const QKeyEvent &event, int row)
{
    const int column = m_column;
    const bool control = event.modifiers() & Qt::ControlModifier;
    // Rows of a page: as many as the rows' area shows whole.
    const int page = qMax(1, m_inner->viewport()->height() /
                                 (MatrixParts::rowMinimumHeight + MatrixParts::dividerHeight));
    switch (event.key()) {
    case Qt::Key_Left:
        move(row, column - 1, true);
        return true;
    case Qt::Key_Right:
        move(row, column + 1, true);
        return true;
    case Qt::Key_Up:
        move(row - 1, column, true);
        return true;
    case Qt::Key_Down:
        move(row + 1, column, true);
        return true;
    case Qt::Key_Home:
        move(control ? 0 : row, 0, true);
        return true;
    case Qt::Key_End:
        // Without rows this asks for row -1, which does no harm, as move() returns before using
        // it.
        move(control ? int(m_rows.shown().size()) - 1 : row, m_rows.lastColumn(), true);
        return true;
    case Qt::Key_PageUp:
        move(row - page, column, true);
        return true;
    case Qt::Key_PageDown:
        move(row + page, column, true);
        return true;
    default:
        return false;
    }
}
