/*
 * Turns a reading, or the lack of one, into what a matrix cell shows and says: first a state, then
 * that state's German text, symbol and colour. The time line, tooltip and accessible name are
 * built beside it. Times go through one formatter cache, the sole state kept here, which has no
 * lock and so belongs to the main thread.
 */
#include "ui/cellstate.h"

#include "model/freshness.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/icustring.h"
#include "ui/style.h"

#include <QHash>
#include <QLocale>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

CellState cellState(const std::optional<Reading> &reading, bool busy, Instant now)
{
    // Decided first because the tests below read through the optional. A refresh in progress
    // counts here alone: a cell that has a reading keeps showing it while busy.
    if (!reading)
        return busy ? CellState::checking : CellState::noData;
    if (!Freshness::isFresh(*reading, now))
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
    // Reached by no enumerator: with no default label, the compiler can warn when a new state
    // lacks its case.
    return {};
}

namespace {

// Formats an instant in the local time zone with the pattern that the locale's data give for a
// skeleton of fields (e.g. "jm": hours and minutes as the locale writes them). One formatter is
// made per locale and skeleton, on the main thread, and kept.
QString formatted(Instant at, const QLocale &locale, const char *skeleton)
{
    static QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    // For example "de_DE|jm", so two skeletons of one locale get separate formatters.
    const QString key = locale.name() + u'|' + QLatin1String(skeleton);
    std::shared_ptr<icu::SimpleDateFormat> &format = formats[key];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale icuLocale(locale.name().toLatin1().constData());
        const std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        const icu::UnicodeString pattern =
            U_SUCCESS(status) ? generator->getBestPattern(icu::UnicodeString(skeleton), status)
                              : icu::UnicodeString();
        auto made = std::make_shared<icu::SimpleDateFormat>(pattern, icuLocale, status);
        if (U_FAILURE(status)) {
            // ICU calls return at once when handed a failed status, so it is reset before the
            // second try.
            status = U_ZERO_ERROR;
            made = std::make_shared<icu::SimpleDateFormat>(icu::UnicodeString(skeleton), status);
        }
        format = std::move(made);
    }
    // UDate counts milliseconds from 1970: the offset moves the reference clock's seconds to that
    // epoch, then they are scaled.
    const UDate ms = (Instants::toSeconds(at) + double(ReferenceClock::unixOffsetSeconds)) * 1000.0;
    icu::UnicodeString text;
    format->format(ms, text);
    return IcuString::toQString(text);
}

} // namespace

QString cellTimeText(Instant checked, const QLocale &locale)
{
    return formatted(checked, locale, "jm");
}

QString cellToolTipText(const Reading &reading, const QLocale &locale)
{
    // The abbreviated date with the standard time (with seconds), e.g. "23. Okt. 2026, 09:41:07".
    return reading.text + QStringLiteral(" · ") + formatted(reading.checked, locale, "yMMMdjms");
}

QString cellAccessibleName(const Store &store, const Variant &variant, CellState state)
{
    // Takes the text from cellLook(), so the spoken state matches the drawn one.
    return store.name.toString() + QStringLiteral(", ") + variant.color + u' ' + variant.storage
           + QStringLiteral(": ") + cellLook(state).text;
}
