#include "ui/uihelpers.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace UiHelpers {

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

int symbolSize(const QFont &font)
{
    return qRound(font.pixelSize() * 1.25);
}

} // namespace UiHelpers
