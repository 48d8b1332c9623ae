/*
 * Supplies the painted and the bare widgets that the header and the rows are put together from.
 * The painting classes draw themselves from the colours in Style and the sizes in the header,
 * without child widgets. Lines and row backgrounds are painted opaque, while a corner mask covers
 * only what lies outside its arc. A mask belongs to no layout, so its owner has to call place()
 * whenever the parent's size changes.
 */
#include "ui/matrix/matrixparts.h"

#include "ui/style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>

namespace MatrixParts {

void fillWhite(QWidget *widget)
{
    // Changes a copy and sets it back, so the other colours of the widget's palette stay as they
    // were. The colour alone would not show: a plain child widget paints its Window colour only
    // with auto fill on.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Style::white());
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QScrollArea *bareScrollArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    // Not a Tab stop: it would show no focus, and the rows are reached through their links.
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    // Lets the content widget grow with the viewport instead of staying at its own size.
    area->setWidgetResizable(true);
    area->setAutoFillBackground(false);
    // The viewport is a widget of its own that would paint over what lies behind, so switching off
    // the fill of the area alone is not enough.
    area->viewport()->setAutoFillBackground(false);
#ifndef Q_OS_MACOS
    // Slim indicators in the manner of the card; macOS draws its own overlay indicators.
    const QString ink = Style::css(Style::withAlpha(Style::ink(), 0.28));
    const QString inkHover = Style::css(Style::withAlpha(Style::ink(), 0.45));
    const QString sheet =
        QStringLiteral("QScrollBar { background: transparent; border: none; }"
                       "QScrollBar:vertical { width: 10px; margin: 4px 2px 4px 0; }"
                       "QScrollBar:horizontal { height: 10px; margin: 0 16px 2px 16px; }"
                       "QScrollBar::handle { background: %1; border-radius: 4px; }"
                       "QScrollBar::handle:hover { background: %2; }"
                       "QScrollBar::handle:vertical { min-height: 32px; }"
                       "QScrollBar::handle:horizontal { min-width: 32px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: "
                       "none; background: none; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(ink, inkHover);
    // Set on the bars themselves, so that nothing else in the table takes the style sheet.
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
#endif
    return area;
}

Dot::Dot(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setFixedSize(9, 9);
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(rect()));
}

Divider::Divider(qreal opacity, QWidget *parent) : QWidget(parent), m_opacity(opacity)
{
    setFixedHeight(dividerHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // White goes first, so that the translucent line blends with white and looks the same whatever
    // is behind the widget.
    painter.fillRect(rect(), Style::white());
    painter.fillRect(rect(), Style::withAlpha(Style::divider(), m_opacity));
}

StoreRow::StoreRow(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(rowMinimumHeight + dividerHeight);
}

void StoreRow::setOdd(bool odd)
{
    // Filtering the list sets this on every listed row; rows that keep their tint are not painted
    // again.
    if (odd == m_odd)
        return;
    m_odd = odd;
    update();
}

void StoreRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // At the minimum height of 58 the background covers points 0 to 56 and the line lies at 57.
    // MatrixRows adds the same point to its bottom margin, so no content reaches the line.
    const QRect line(0, height() - dividerHeight, width(), dividerHeight);
    painter.fillRect(rect().adjusted(0, 0, 0, -dividerHeight),
                     m_odd ? Style::oddRow() : Style::white());
    painter.fillRect(line, Style::white());
    painter.fillRect(line, Style::withAlpha(Style::divider(), 0.45));
}

CornerMask::CornerMask(Qt::Corner corner, QWidget *parent) : QWidget(parent), m_corner(corner)
{
    // The mask lies above the content, so clicks in its square have to pass through to what is
    // below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(cornerRadius, cornerRadius);
}

// Needs a parent that already has its final size: in one of 400 by 300, the bottom right mask goes
// to 384, 284. raise() puts it above siblings that were added or raised since the last call.
void CornerMask::place()
{
    const QSize outer = parentWidget()->size();
    const int r = cornerRadius;
    const bool right = m_corner == Qt::TopRightCorner || m_corner == Qt::BottomRightCorner;
    const bool bottom = m_corner == Qt::BottomLeftCorner || m_corner == Qt::BottomRightCorner;
    move(right ? outer.width() - r : 0, bottom ? outer.height() - r : 0);
    raise();
}

void CornerMask::paintEvent(QPaintEvent *)
{
    const qreal r = cornerRadius;
    // The full circle of the corner, centred on the inner corner of this square.
    const bool right = m_corner == Qt::TopRightCorner || m_corner == Qt::BottomRightCorner;
    const bool bottom = m_corner == Qt::BottomLeftCorner || m_corner == Qt::BottomRightCorner;
    // For the top left corner the centre is 16, 16, so the arc runs from the lower left to the
    // upper right of the square, and what remains to be painted is the tip at 0, 0.
    const QPointF centre(right ? 0 : r, bottom ? 0 : r);
    QPainterPath outside;
    outside.addRect(QRectF(0, 0, r, r));
    QPainterPath circle;
    circle.addEllipse(centre, r, r);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The parent's Window colour has to be the one seen behind the card: fillWhite() on the parent
    // would make the corners white.
    painter.fillPath(outside.subtracted(circle), parentWidget()->palette().color(QPalette::Window));
}

} // namespace MatrixParts
