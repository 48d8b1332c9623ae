/*
 * Turns the text of an HTTP date into a UTC QDateTime. Three anchored patterns fix the layout and
 * the width of each number, so the branches only convert captures. Whether the day and time exist
 * is checked once, after whichever form matched.
 */
#include "service/httpdate.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

namespace {

// An unknown name has index -1 and so gives 0, which parse() rejects: "Nov" gives 11, "Foo" 0.
int monthOf(QStringView name)
{
    static const QStringList months = QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct "
                                                     "Nov Dec")
                                          .split(u' ');
    return int(months.indexOf(name)) + 1;
}

} // namespace

namespace HttpDate {

std::optional<QDateTime> parse(const QString &text, int thisYear)
{
    // The weekday has to be a known name, but it is not compared with the date.
    static const QRegularExpression fixdate(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d\d) ([A-Z][a-z][a-z]) (\d{4}) (\d\d):(\d\d):(\d\d) GMT$)"));
    static const QRegularExpression rfc850(QStringLiteral(
        R"(^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\d\d)-([A-Z][a-z][a-z])-(\d\d) (\d\d):(\d\d):(\d\d) GMT$)"));
    static const QRegularExpression asctime(QStringLiteral(
        R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z][a-z]) ([ \d]\d) (\d\d):(\d\d):(\d\d) (\d{4})$)"));

    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    // At most one form can match: they differ right after the weekday, in its length or its comma.
    const QRegularExpressionMatch fixed = fixdate.match(text);
    const QRegularExpressionMatch obsolete = rfc850.match(text);
    const QRegularExpressionMatch legacy = asctime.match(text);
    if (fixed.hasMatch()) {
        const QRegularExpressionMatch &m = fixed;
        day = m.captured(1).toInt();
        month = monthOf(m.capturedView(2));
        year = m.captured(3).toInt();
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
    } else if (obsolete.hasMatch()) {
        const QRegularExpressionMatch &m = obsolete;
        day = m.captured(1).toInt();
        month = monthOf(m.capturedView(2));
        // With thisYear 2024, "94" first gives 2094, which is past 2074 and becomes 1994; "74"
        // stays 2074.
        year = thisYear / 100 * 100 + m.captured(3).toInt();
        if (year > thisYear + 50)
            year -= 100;
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
    } else if (legacy.hasMatch()) {
        const QRegularExpressionMatch &m = legacy;
        month = monthOf(m.capturedView(1));
        // This form pads a one-digit day with a space: " 6" is 6.
        day = m.captured(2).trimmed().toInt();
        hour = m.captured(3).toInt();
        minute = m.captured(4).toInt();
        second = m.captured(5).toInt();
        year = m.captured(6).toInt();
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The patterns let through numbers such as 30 February, 24:00:00 or a second of 60; they end
    // here.
    if (month == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<QDateTime> parse(const QString &text)
{
    // The year matters only to the form with a two-digit year.
    return parse(text, QDate::currentDate().year());
}

} // namespace HttpDate
