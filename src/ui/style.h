#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;
enum class CellTone;

// Colours, text styles and measures of the window. Sizes are in points (device-independent
// pixels in Qt).
namespace Style {

// Colours
QColor ink();             // sRGB 0.08, 0.12, 0.20: default foreground
QColor background();      // sRGB 0.955, 0.966, 0.982: window background
QColor secondary();       // the dimmed form of ink (secondary hierarchical style)
QColor systemSecondary(); // the fixed system colour for secondary content
QColor blue();
QColor orange();
QColor green();
QColor gray();
QColor white();
QColor oddRow();       // sRGB 0.976, 0.98, 0.989
QColor divider();      // the standard divider line (before its 0.45 opacity in rows)
QColor focus();        // keyboard focus: focus rings, the focused field's border (blue)
QColor disabledText(); // text and symbols of a disabled control: ink at 0.38
QColor disabledFill(); // the fill of a disabled filled button: ink at 0.09
QColor fieldBorder();  // the border of a text field: ink at 0.18
QColor withAlpha(QColor color, qreal opacity);
QColor color(CellTone tone); // the colour of a matrix cell's state
// A colour as a style sheet writes it ("#AARRGGBB"), so that style sheets take their colours
// from here.
QString css(const QColor &color);

// Text styles (point sizes of the named styles)
enum class TextStyle { Body, Callout, Caption, Caption2, Title2, Title3 };
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
QFont systemFont(qreal pointSize, QFont::Weight weight = QFont::Normal, bool rounded = false);
// The weight nearest to `wanted` among the upright styles of the family that `font` resolves
// to (the heavier one on a tie), e.g. Bold for semibold where the family has no semibold;
// `wanted` when the family lists no styles.
QFont::Weight availableWeight(const QFont &font, QFont::Weight wanted);

// Measures
inline constexpr int inset = 26;
inline constexpr int spacing = 20;
inline constexpr int storeWidth = 240;
inline constexpr int cellWidth = 94;
inline constexpr int defaultWidth = 1300;
inline constexpr int defaultHeight = 950;
inline constexpr int minimumWidth = 1140;
inline constexpr int minimumHeight = 700;

// The palette every window uses: light, whatever the system theme.
QPalette lightPalette();
// Sets lightPalette() on `widget` and lets it fill its background with it.
void applyLightPalette(QWidget *widget);

} // namespace Style
