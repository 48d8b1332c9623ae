/*
 * Measures text in terminal columns by ICU character properties and fills lines greedily, word by
 * word, with displayWidth() as the measure.
 */
#include "report/terminaltext.h"

#include "service/unicodetext.h"

#include <unicode/uchar.h>

namespace TerminalText {

int displayWidth(QStringView text)
{
    int width = 0;
    // Code points, not UTF-16 units, so a surrogate pair counts as one character.
    for (const char32_t c : UnicodeText::composed(text.toString()).toUcs4()) {
        const auto type = u_charType(UChar32(c));
        if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR ||
            type == U_CONTROL_CHAR)
            continue;
        const auto eastAsian = u_getIntPropertyValue(UChar32(c), UCHAR_EAST_ASIAN_WIDTH);
        width += eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
    }
    return width;
}

QStringList wrapped(const QString &text, int width, int indent)
{
    QStringList lines;
    QString line;
    int lineWidth = 0;
    const QString margin(indent, u' ');
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        const int wordWidth = displayWidth(word);
        // The 1 is the joining blank: at width 10, a 6-column line still takes a 3-column word,
        // not a 4-column one.
        if (!line.isEmpty() && lineWidth + 1 + wordWidth > width) {
            lines << line;
            line.clear();
            lineWidth = 0;
        }
        if (!line.isEmpty()) {
            line += u' ';
            ++lineWidth;
        }
        line += word;
        lineWidth += wordWidth;
    }
    // Also reached without any words: blank text gives one empty line.
    lines << line;
    for (qsizetype i = 1; i < lines.size(); ++i)
        lines[i].prepend(margin);
    return lines;
}

} // namespace TerminalText
