/*
 * Shows a link as a button that paints its own text. Mouse, Space, Return and Enter all end in the
 * clicked signal, whose one handler opens m_url. The size hints and the painting share textMargin
 * and must keep using the same one, or a text given its full hint would be elided.
 */
#include "ui/linkbutton.h"

#include "ui/accessibility.h"

#include <QColor>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <cmath>

// The user information is removed before the address is stored, so the tooltip, url() and the
// browser all get the reduced one.
LinkButton::LinkButton(const QString &text, const QUrl &url, QWidget *parent)
    : QAbstractButton(parent), m_url(url.adjusted(QUrl::RemoveUserInfo))
{
    Accessibility::setRole(this, QAccessible::Link);
    setText(text);
    setAccessibleName(text);
    setToolTip(m_url.toDisplayString());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // As wide as the text at most, and elided when the layout gives less.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { QDesktopServices::openUrl(m_url); });
}

// Rounded up, as a fraction cut off would elide a text that should fit: a width of 61.2 becomes
// 62, and 64 with both margins.
QSize LinkButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * textMargin,
            int(std::ceil(metrics.height())) + 2 * textMargin};
}

// Room for the ellipsis alone, so a layout can shrink the button far below its text.
QSize LinkButton::minimumSizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(QStringLiteral("…")))) + 2 * textMargin,
            int(std::ceil(metrics.height())) + 2 * textMargin};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(m_hovered || isDown());
    painter.setFont(font);
    QColor color = palette().color(QPalette::Link);
    if (isDown())
        color = color.darker(130);
    painter.setPen(color);
    const QRect textRect = rect().adjusted(textMargin, textMargin, -textMargin, -textMargin);
    const QFontMetricsF metrics(font);
    // Measured against the room inside the margins; the whole text stays available through text()
    // and the accessible name.
    const QString shown = metrics.horizontalAdvance(text()) <= textRect.width()
                              ? text()
                              : metrics.elidedText(text(), Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void LinkButton::keyPressEvent(QKeyEvent *event)
{
    // Space is the button's own key; Return and Enter open the link as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Goes through click() so that the same handler runs as for the mouse, and returns so that
        // the base class does not see the key as well.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The underline is drawn from m_hovered, so entering and leaving each need a repaint.
void LinkButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
