#include "service/text.h"

namespace {

// True for the inside of a line-break tag: "br", "br/", "br /", "BR class=x" (any case, any
// attributes), not "bra" or "/br".
bool isLineBreak(QStringView tag)
{
    if (tag.size() < 2 || tag.left(2).compare(u"br", Qt::CaseInsensitive) != 0)
        return false;
    return tag.size() == 2 || tag.at(2) == u'/' || tag.at(2).isSpace();
}

// Removes every match of <[^>]+> (a "<", one or more characters other than ">", line breaks
// included, and the next ">"), left to right as a global regular-expression removal would; a
// line-break tag becomes one blank, so that the words on either side stay apart.
// Scanned by hand because QRegularExpression refuses a subject that is not valid UTF-16 (a
// lone surrogate, which a JSON escape such as \ud800 can put into the text) and then removes
// nothing.
QString withoutTags(const QString &text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == u'<') {
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close < 0) {
                // No ">" anywhere after this: nothing further can match, so the scan stays
                // linear however many "<" follow.
                result.append(QStringView(text).mid(i));
                break;
            }
            if (close > i + 1) {
                if (isLineBreak(QStringView(text).mid(i + 1, close - i - 1)))
                    result.append(u' ');
                i = close + 1;
                continue;
            }
        }
        result.append(text.at(i));
        ++i;
    }
    return result;
}

// Unicode category Z, plus U+000A to U+000D and U+0085. A tab is deliberately not trimmed.
bool isTrimmed(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0x85)
        return true;
    switch (c.category()) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

QString clean(const QString &html)
{
    QString text = withoutTags(html);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
