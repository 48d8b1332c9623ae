/*
 * Turns instants and stored runs into the short German phrases a user reads. Each public function
 * converts its instants to local date and time first, so days are judged by the local calendar.
 * The helpers dayOf() and timeOf() supply the pieces, and toolTipLine() and stretch() join them
 * into whole phrases. Nothing is kept between calls: "now" comes in as an argument, so equal
 * arguments in the same time zone give the same text.
 */
#include "history/historytext.h"

#include <QDateTime>

#include <cmath>

namespace {

// Hours and minutes on the 24-hour clock, as the German sentences around them write them
// (a locale's short format may carry seconds or AM/PM).
QString timeOf(const QDateTime &at, const QLocale &locale)
{
    return locale.toString(at.time(), QStringLiteral("HH:mm"));
}

// "heute", "gestern" or "14. Dez.", as seen from `now`.
QString dayOf(const QDateTime &at, const QDateTime &now, const QLocale &locale)
{
    // Counts calendar dates, not spans of 24 hours: 23:59 seen from 00:01 two minutes later is
    // already "gestern". An instant on a later date than `now` gives a negative count and falls
    // through to the written date.
    const qint64 days = at.date().daysTo(now.date());
    if (days == 0)
        return QStringLiteral("heute");
    if (days == 1)
        return QStringLiteral("gestern");
    return locale.toString(at.date(), QStringLiteral("d. MMM"));
}

} // namespace

namespace HistoryText {

QString dayAndTime(Instant at, Instant now, const QLocale &locale)
{
    const QDateTime local = Instants::toDateTime(at);
    return dayOf(local, Instants::toDateTime(now), locale) + u' ' + timeOf(local, locale);
}

QString duration(Seconds length)
{
    // Rounded before the split into hours, so 3599 s becomes 60 minutes and reads "1 h", never "60
    // min". 29 s rounds to 0 and 30 s to 1; a negative length counts as zero.
    const qint64 minutes = std::llround(std::max(0.0, length.count()) / 60.0);
    if (minutes < 1)
        return QStringLiteral("unter 1 min");
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    const qint64 hours = minutes / 60, rest = minutes % 60;
    if (rest == 0)
        return QStringLiteral("%1 h").arg(hours);
    return QStringLiteral("%1 h %2 min").arg(hours).arg(rest);
}

QString toolTipLine(const std::optional<CellHistory> &cell, bool availableNow, Instant now,
                    const QLocale &locale)
{
    if (!cell || !cell->latest)
        return {};
    // Both must agree: if the cell is available now but its newest run is not, the text falls back
    // to the last available run.
    if (availableNow && cell->latest->available) {
        const QDateTime start = Instants::toDateTime(cell->latest->first);
        const QDateTime today = Instants::toDateTime(now);
        const QString since = start.date() == today.date()
                                  ? timeOf(start, locale)
                                  : dayOf(start, today, locale) + u' ' + timeOf(start, locale);
        return QStringLiteral("Abholbar seit ") + since;
    }
    if (cell->lastAvailable) {
        const HistoryRun &run = *cell->lastAvailable;
        return QStringLiteral("Zuletzt abholbar: %1, %2 lang")
            .arg(dayAndTime(run.first, now, locale), duration(run.last - run.first));
    }
    return QStringLiteral("Seit Beobachtungsbeginn nie abholbar");
}

QString stretch(const HistoryRun &run, Instant now, const QLocale &locale)
{
    const QDateTime first = Instants::toDateTime(run.first);
    const QDateTime last = Instants::toDateTime(run.last);
    const QDateTime today = Instants::toDateTime(now);
    QString text;
    if (first.date() != today.date())
        text = dayOf(first, today, locale) + u' ';
    text += timeOf(first, locale);
    // Compares the written times, so 09:12:05 to 09:12:40 shows a single 09:12. The date check
    // keeps the range for a run that ends at the same minute of another day. The end carries no
    // day of its own.
    if (timeOf(last, locale) != timeOf(first, locale) || first.date() != last.date())
        text += u'–' + timeOf(last, locale);
    return text + (run.available ? QStringLiteral(" abholbar") : QStringLiteral(" nicht abholbar"));
}

} // namespace HistoryText
