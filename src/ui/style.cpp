#include "ui/style.h"

#include "display/cellstate.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QPalette>
#include <QWidget>

#include <cstdlib>

namespace Style {

QColor ink()
{
    return QColor::fromRgbF(0.08f, 0.12f, 0.20f);
}
QColor background()
{
    return QColor::fromRgbF(0.955f, 0.966f, 0.982f);
}
QColor secondary()
{
    return withAlpha(ink(), 0.62);
}
QColor systemSecondary()
{
    return QColor(0, 0, 0, 128);
}
QColor blue()
{
    return QColor(0, 122, 255);
}
QColor orange()
{
    return QColor(230, 126, 0);
}
QColor green()
{
    return QColor(40, 167, 69);
}
QColor gray()
{
    return QColor(142, 142, 147);
}
QColor white()
{
    return QColor(255, 255, 255);
}
QColor oddRow()
{
    return QColor::fromRgbF(0.976f, 0.98f, 0.989f);
}
QColor divider()
{
    return QColor(0, 0, 0, 34);
}
QColor focus()
{
    return blue();
}
QColor disabledText()
{
    return withAlpha(ink(), 0.38);
}
QColor disabledFill()
{
    return withAlpha(ink(), 0.09);
}
QColor fieldBorder()
{
    return withAlpha(ink(), 0.18);
}

QColor withAlpha(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor color(CellTone tone)
{
    switch (tone) {
    case CellTone::secondary:
        return secondary();
    case CellTone::systemSecondary:
        return systemSecondary();
    case CellTone::green:
        return green();
    case CellTone::orange:
        return orange();
    }
    return secondary();
}

QString css(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

QFont systemFont(qreal pointSize, QFont::Weight weight, bool rounded)
{
    QFont font = QApplication::font();
    // Sizes are device-independent pixels, so that layouts keep their numbers on every system.
    font.setPixelSize(qRound(pointSize));
    font.setWeight(weight);
    if (rounded)
        font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont::Weight availableWeight(const QFont &font, QFont::Weight wanted)
{
    // The font database is asked once per family and weight.
    static QHash<QString, QFont::Weight> chosen;
    const QString family = QFontInfo(font).family();
    const QString key = family + u'|' + QString::number(int(wanted));
    if (const auto it = chosen.constFind(key); it != chosen.constEnd())
        return *it;
    int best = -1;
    for (const QString &styleName : QFontDatabase::styles(family)) {
        if (QFontDatabase::italic(family, styleName))
            continue;
        const int weight = QFontDatabase::weight(family, styleName);
        if (weight <= 0)
            continue;
        const int distance = std::abs(weight - int(wanted));
        const int bestDistance = std::abs(best - int(wanted));
        if (best < 0 || distance < bestDistance || (distance == bestDistance && weight > best))
            best = weight;
    }
    const QFont::Weight result = best < 0 ? wanted : QFont::Weight(best);
    chosen.insert(key, result);
    return result;
}

QFont font(TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::Body:
        return systemFont(13, weight);
    case TextStyle::Callout:
        return systemFont(12, weight);
    case TextStyle::Caption:
        return systemFont(10, weight);
    case TextStyle::Caption2:
        return systemFont(10, weight);
    case TextStyle::Title2:
        return systemFont(17, weight);
    case TextStyle::Title3:
        return systemFont(15, weight);
    }
    return systemFont(13, weight);
}

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, background());
    palette.setColor(QPalette::WindowText, ink());
    palette.setColor(QPalette::Base, white());
    palette.setColor(QPalette::AlternateBase, oddRow());
    palette.setColor(QPalette::Text, ink());
    palette.setColor(QPalette::PlaceholderText, secondary());
    palette.setColor(QPalette::Button, white());
    palette.setColor(QPalette::ButtonText, ink());
    palette.setColor(QPalette::Highlight, focus());
    palette.setColor(QPalette::HighlightedText, white());
    palette.setColor(QPalette::Link, blue());
    palette.setColor(QPalette::LinkVisited, blue());
    palette.setColor(QPalette::ToolTipBase, white());
    palette.setColor(QPalette::ToolTipText, ink());
    palette.setColor(QPalette::Light, white());
    palette.setColor(QPalette::Midlight, QColor(232, 235, 240));
    palette.setColor(QPalette::Mid, QColor(200, 205, 214));
    palette.setColor(QPalette::Dark, QColor(160, 166, 176));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText());
    return palette;
}

void applyLightPalette(QWidget *widget)
{
    widget->setPalette(lightPalette());
    widget->setAutoFillBackground(true);
}

} // namespace Style
