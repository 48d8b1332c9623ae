#include "service/text.h"

#include <QRegularExpression>

namespace {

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
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString text = html;
    text.remove(tag);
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
