/*
 * Makes the labels and text buttons that the views share, and fits text and symbols to a font.
 * plainLabel() colours its label through setTextColor(), by palette, while textButton() takes its
 * colours from Style through a style sheet. wrapped() measures with the font it is given, so it
 * must be the one the text is later drawn in.
 */
#include "ui/uihelpers.h"

#include "ui/style.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace UiHelpers {

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // QLabel's default format guesses, and would render a text that looks like HTML as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Starts from the widget's own palette, so its other roles stay as they were. The colour goes
    // to every colour group, so a disabled widget shows it too.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Fills lines greedily, word by word; a word too wide for a line gets one of its own. With
// maxLines 2, the lines "a", "b", "c" become "a" and "b c". A maxLines of 0 or less sets no limit,
// and an empty text gives an empty string.
QString wrapped(const QString &text, const QFont &font, int width, int maxLines)
{
    const QFontMetricsF metrics(font);
    const auto fits = [&](const QString &candidate) {
        return metrics.horizontalAdvance(candidate) <= width;
    };
    QStringList lines;
    // Runs of blanks are dropped here, so words end up a single blank apart.
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!lines.isEmpty() && fits(lines.last() + u' ' + word))
            lines.last() += u' ' + word;
        else
            lines.append(word);
    }
    if (maxLines > 0 && lines.size() > maxLines) {
        // The last line takes the rest.
        const QString rest = lines.mid(maxLines - 1).join(u' ');
        lines.erase(lines.begin() + (maxLines - 1), lines.end());
        lines.append(rest);
    }
    // Eliding comes last, because the line that took the rest may only now be too wide.
    for (QString &line : lines) {
        if (!fits(line))
            line = metrics.elidedText(line, Qt::ElideRight, width);
    }
    return lines.join(u'\n');
}

int symbolSize(const QFont &font)
{
    // 12 pixels give 15. As pixelSize() is -1 for a font sized in points, the font must be sized
    // in pixels.
    return qRound(font.pixelSize() * 1.25);
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::StrongFocus);
    // In a dialog a push button is auto-default, and Enter could press it.
    button->setAutoDefault(false);
    button->setFont(Style::font(Style::TextStyle::Caption, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    // The border is there from the start, transparent, so that focus only changes its colour and
    // the text does not move.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid "
                       "transparent; border-radius: 4px; padding: 1px 5px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }"
                       "QPushButton:focus { border-color: %4; }"
                       "QPushButton:disabled { color: %5; }")
            .arg(Style::css(Style::blue()), Style::css(Style::withAlpha(Style::blue(), 0.08)),
                 Style::css(Style::withAlpha(Style::blue(), 0.16)), Style::css(Style::focus()),
                 Style::css(Style::disabledText())));
    return button;
}

} // namespace UiHelpers
