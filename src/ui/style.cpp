#include "ui/style.h"

#include "display/cellstate.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QList>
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

namespace {

// The weights of the upright styles of `family`, as the font database lists them.
QList<int> uprightWeights(const QString &family)
{
    QList<int> weights;
    for (const QString &styleName : QFontDatabase::styles(family)) {
        const int weight = QFontDatabase::weight(family, styleName);
        if (!QFontDatabase::italic(family, styleName) && weight > 0)
            weights.append(weight);
    }
    return weights;
}

// The weight of the face that Qt's matching gives `wanted` in the application's family: the
// one of its upright styles nearest to it, where one is nearest (else `wanted`, and Qt decides;
// also where Qt would embolden a lighter face).
// Asking for that weight gives the same face, and one font engine for every weight it serves
// (Medium and Regular, DemiBold and Bold where the family has only Regular and Bold) instead of
// one each: every engine costs two fontconfig matches before the first frame.
QFont::Weight facedWeight(QFont::Weight wanted)
{
    static QFont basis; // the application font the weights were found for
    static bool made = false;
    static QHash<int, QFont::Weight> faced;
    const QFont application = QApplication::font();
    if (!made || application != basis) {
        made = true;
        basis = application;
        faced.clear();
    }
    if (const auto it = faced.constFind(int(wanted)); it != faced.constEnd())
        return *it;
    // The family the application's font resolves to, at a size the window uses anyway.
    QFont probe = application;
    probe.setPixelSize(12);
    probe.setWeight(QFont::Normal);
    const QString family = QFontInfo(probe).family();
    int best = -1;
    bool tie = false;
    for (const int weight : uprightWeights(family)) {
        const int distance = std::abs(weight - int(wanted));
        if (best < 0 || distance < std::abs(best - int(wanted))) {
            best = weight;
            tie = false;
        } else if (distance == std::abs(best - int(wanted)) && weight != best) {
            tie = true;
        }
    }
    // Bold and heavier asked of a family without such a face is drawn emboldened by Qt: asked for
    // the lighter face instead, it would not be.
    const bool keep = best < 0 || tie || (wanted >= QFont::Bold && best < int(wanted));
    const QFont::Weight result = keep ? wanted : QFont::Weight(best);
    faced.insert(int(wanted), result);
    return result;
}

} // namespace

QFont systemFont(qreal pointSize, QFont::Weight weight, bool rounded)
{
    QFont font = QApplication::font();
    // Sizes are device-independent pixels, so that layouts keep their numbers on every system.
    font.setPixelSize(qRound(pointSize));
    font.setWeight(facedWeight(weight));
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
    for (const int weight : uprightWeights(family)) {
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
