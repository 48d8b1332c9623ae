#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The small helpers every view of the window uses, each written once.
namespace UiHelpers {

// A label that shows `text` as plain text (never as markup) in `font` and `color`.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color,
                   QWidget *parent = nullptr);

// Sets the colour `widget` draws its text in (the palette's WindowText and Text roles).
void setTextColor(QWidget *widget, const QColor &color);

// `text` broken at blanks into lines no wider than `width` pixels in `font`, at most `maxLines`
// of them, joined by line feeds; a line that still does not fit (one long word, or the rest of
// the text on the last line) is elided at its end.
QString wrapped(const QString &text, const QFont &font, int width, int maxLines);

// The edge in points of a symbol drawn beside text in `font`: a little taller than its letters.
int symbolSize(const QFont &font);

// A small text button in the accent colour with a focus ring (the popup's "Alle", "Keine",
// "Entfernen"): no default button, reached by Tab.
QPushButton *textButton(const QString &text, QWidget *parent);

} // namespace UiHelpers
