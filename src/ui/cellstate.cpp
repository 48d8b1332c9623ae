#include "ui/cellstate.h"

#include "model/store.h"
#include "model/variant.h"
#include "tracker/radar.h"
#include "ui/style.h"

#include <QDateTime>
#include <QLocale>

CellState cellState(const std::optional<Reading> &reading, bool busy, Instant now)
{
    if (!reading)
        return busy ? CellState::checking : CellState::noData;
    // Same rule as Radar::fresh(): a checked instant after now counts as fresh.
    if (!((now - reading->checked).count() < Radar::freshSeconds))
        return CellState::stale;
    return reading->available ? CellState::available : CellState::notAvailable;
}

bool hasReading(CellState state)
{
    return state != CellState::checking && state != CellState::noData;
}

CellLook cellLook(CellState state)
{
    switch (state) {
    case CellState::checking:
        return {QStringLiteral("Wird geprüft"), QStringLiteral("ellipsis.circle"), Style::secondary()};
    case CellState::noData:
        return {QStringLiteral("Unbekannt"), QStringLiteral("questionmark.circle"), Style::secondary()};
    case CellState::available:
        return {QStringLiteral("Abholbar"), QStringLiteral("checkmark.circle.fill"), Style::green()};
    case CellState::notAvailable:
        return {QStringLiteral("Nicht verfügbar"), QStringLiteral("minus.circle"),
                Style::systemSecondary()};
    case CellState::stale:
        return {QStringLiteral("Veraltet"), QStringLiteral("clock"), Style::orange()};
    }
    return {};
}

namespace {

// `format` without its unquoted runs of 't' (the time-zone name) and the blanks before them.
QString withoutZone(const QString &format)
{
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            result.append(c);
        } else if (!quoted && c == u't') {
            while (result.endsWith(u' ') || result.endsWith(QChar(0x00A0)) || result.endsWith(QChar(0x202F)))
                result.chop(1);
        } else {
            result.append(c);
        }
    }
    return result.trimmed();
}

bool hasUnquoted(const QString &format, QChar letter)
{
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == letter)
            return true;
    }
    return false;
}

} // namespace

QString cellTimeFormat(const QLocale &locale)
{
    // Some locales (the C locale among them) keep seconds in their short format; the time line
    // shows hours and minutes only, so the seconds and the separator before them are dropped.
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u's') {
            while (!result.isEmpty() && !result.back().isLetter() && result.back() != u'\'')
                result.chop(1);
            continue;
        }
        result.append(c);
    }
    return result;
}

QString cellTimeText(Instant checked)
{
    const QLocale locale = QLocale::system();
    return locale.toString(Instants::toDateTime(checked).time(), cellTimeFormat(locale));
}

QString cellToolTipTimeFormat(const QLocale &locale)
{
    const QString longFormat = withoutZone(locale.timeFormat(QLocale::LongFormat));
    if (hasUnquoted(longFormat, u's'))
        return longFormat;
    // Short format with seconds put after the last minute letter.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype minutes = format.lastIndexOf(u'm');
    if (minutes < 0)
        return format;
    format.insert(minutes + 1, QStringLiteral(":ss"));
    return format;
}

QString cellToolTipText(const Reading &reading)
{
    const QLocale locale = QLocale::system();
    const QDateTime checked = Instants::toDateTime(reading.checked);
    // Date and time are joined by a comma and a blank, as the locale data join a short date
    // with a time in German and English.
    return reading.text + QStringLiteral(" · ") + locale.toString(checked.date(), QLocale::ShortFormat)
           + QStringLiteral(", ") + locale.toString(checked.time(), cellToolTipTimeFormat(locale));
}

QString cellAccessibleName(const Store &store, const Variant &variant, CellState state)
{
    return store.name.toString() + QStringLiteral(", ") + variant.color + u' ' + variant.storage
           + QStringLiteral(": ") + cellLook(state).text;
}
