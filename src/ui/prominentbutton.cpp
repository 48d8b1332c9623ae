/*
 * Styles a push button through one style sheet and adds a focus ring by painting over the finished
 * button. The sheet's margin keeps the fill away from the widget's edge, and the ring is drawn in
 * that strip, so the margin and the ring's sizes must change together.
 */
#include "ui/prominentbutton.h"

#include "ui/style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

ProminentButton::ProminentButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Otherwise a dialog could make this its default button and click it on Enter.
    setAutoDefault(false);
    // The arg() calls fill the lowest free number first, so their order must follow the
    // placeholders: the padding becomes 3, 12, 3 and 10 pixels for top, right, bottom and left.
    const QColor fill = Style::blue();
    // "outline: none" leaves out the style's own focus frame around the label: the ring that
    // paintEvent() draws stands for it.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                 " border-radius: %3px; margin: %4px; outline: none;"
                                 " padding: %5px %6px %5px %7px; }"
                                 "QPushButton:hover { background: %8; }"
                                 "QPushButton:pressed { background: %9; }"
                                 "QPushButton:disabled { background: %10; color: %11; }")
                      .arg(Style::css(fill), Style::css(Style::white()))
                      .arg(radius)
                      .arg(margin)
                      .arg(paddingTop)
                      .arg(paddingRight)
                      .arg(paddingLeft)
                      .arg(Style::css(fill.lighter(107)), Style::css(fill.darker(119)),
                           Style::css(Style::disabledFill()), Style::css(Style::disabledText())));
}

bool ProminentButton::showsFocusRing() const
{
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void ProminentButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!showsFocusRing())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Style::focus(), ringWidth));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path: half its width inside the widget's edge.
    const qreal inset = ringWidth / 2.0;
    // 7 + 3 - 1 = 9: the corners stay concentric with the fill's, and the pen covers the outer 2
    // of the 3 margin pixels, leaving a gap of 1.
    const qreal ringRadius = radius + margin - inset;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), ringRadius,
                            ringRadius);
}
