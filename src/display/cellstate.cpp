#include "display/cellstate.h"

#include "model/freshness.h"
#include "model/store.h"
#include "model/variant.h"
#include "service/icustring.h"

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>
#include <utility>

CellState cellState(const std::optional<Reading> &reading, bool busy, Instant now)
{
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
        return {QStringLiteral("Wird geprüft"), QStringLiteral("ellipsis.circle"),
                CellTone::secondary};
    case CellState::noData:
        return {QStringLiteral("Unbekannt"), QStringLiteral("questionmark.circle"),
                CellTone::secondary};
    case CellState::available:
        return {QStringLiteral("Abholbar"), QStringLiteral("checkmark.circle.fill"),
                CellTone::green};
    case CellState::notAvailable:
        return {QStringLiteral("Nicht verfügbar"), QStringLiteral("minus.circle"),
                CellTone::systemSecondary};
    case CellState::stale:
        return {QStringLiteral("Veraltet"), QStringLiteral("clock"), CellTone::orange};
    }
    return {};
}

namespace {

constexpr const char *timeSkeleton = "jm";          // the cell's time line
constexpr const char *toolTipSkeleton = "yMMMdjms"; // the tooltip's date and time

// The formatter of the pattern that the locale's data give for a skeleton of fields (e.g. "jm":
// hours and minutes as the locale writes them), made once per locale and skeleton and kept.
// Made under a lock, so that prepareCellDateFormats() can make them on another thread; a
// formatter is then used on one thread only (ICU's formatters are not for concurrent use).
icu::SimpleDateFormat &formatFor(const QLocale &locale, const char *skeleton)
{
    static QMutex lock;
    static QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    const QMutexLocker locked(&lock);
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
            status = U_ZERO_ERROR;
            made = std::make_shared<icu::SimpleDateFormat>(icu::UnicodeString(skeleton), status);
        }
        format = std::move(made);
    }
    return *format;
}

// Formats an instant in the local time zone with the locale's pattern for `skeleton`; "—" for
// an instant outside the years 1 to 9999.
QString formatted(Instant at, const QLocale &locale, const char *skeleton)
{
    // What no date can show (a cache may hold any number) is not handed to the calendar.
    if (!Instants::isShowable(at))
        return QStringLiteral("—");
    icu::SimpleDateFormat &format = formatFor(locale, skeleton);
    const UDate ms = (Instants::toSeconds(at) + double(ReferenceClock::unixOffsetSeconds)) * 1000.0;
    icu::UnicodeString text;
    format.format(ms, text);
    return IcuString::toQString(text);
}

} // namespace

QString cellTimeText(Instant checked, const QLocale &locale)
{
    return formatted(checked, locale, timeSkeleton);
}

void prepareCellDateFormats(const QLocale &locale)
{
    formatFor(locale, timeSkeleton);
    formatFor(locale, toolTipSkeleton);
}

namespace {

// Cuts `text` after `length` code units, never between the halves of a surrogate pair.
qsizetype cutAt(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text.size();
    return text.at(length - 1).isHighSurrogate() ? length - 1 : length;
}

// The shop's text as the tooltip's lines: split at white space (line breaks included) into
// lines of at most cellToolTipLineLength characters, a longer word broken, at most
// cellToolTipLines of them, the last ended with "…" when text is left over. The text's own
// isolate marks are dropped, so that it cannot end the isolate that it is shown in.
QStringList toolTipLines(const QString &text)
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                words.append(std::exchange(word, {}));
        } else if (c.unicode() < 0x2066 || c.unicode() > 0x2069) {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.append(word);

    QStringList lines;
    QString line;
    bool left = false; // text that did not fit
    for (qsizetype i = 0; i < words.size() && !left; ++i) {
        QString next = words.at(i);
        while (!next.isEmpty()) {
            const qsizetype room = cellToolTipLineLength - (line.isEmpty() ? 0 : line.size() + 1);
            if (next.size() <= room) {
                line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + next;
                break;
            }
            if (line.isEmpty()) { // a word longer than a line: broken
                const qsizetype cut = cutAt(next, cellToolTipLineLength);
                line = next.left(cut);
                next.remove(0, cut);
            }
            if (lines.size() + 1 == cellToolTipLines) {
                left = true;
                break;
            }
            lines.append(std::exchange(line, {}));
        }
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines.append(line);
    if (left) {
        QString &last = lines.last();
        last.truncate(cutAt(last, cellToolTipLineLength - 1));
        last += u'\u2026';
    }
    return lines;
}

} // namespace

QString cellToolTipText(const Reading &reading, const QLocale &locale)
{
    // Every line of the shop's text is isolated for bidi (U+2068 ... U+2069), so that a
    // right-to-left override in it cannot reorder what stands beside it. The abbreviated date
    // with the standard time (with seconds), e.g. "23. Okt. 2026, 09:41:07".
    QString result;
    const QStringList lines = toolTipLines(reading.text);
    for (const QString &line : lines) {
        if (!result.isEmpty())
            result += u'\n';
        result += u'\u2068' + line + u'\u2069';
    }
    return result + QStringLiteral(" · ") + formatted(reading.checked, locale, toolTipSkeleton);
}

QString cellAccessibleName(const Store &store, const Variant &variant, CellState state)
{
    return store.name.toString() + QStringLiteral(", ") + variant.color + u' ' + variant.storage +
           QStringLiteral(": ") + cellLook(state).text;
}

QString storeAccessibleName(const Store &store)
{
    return store.city.toString() + QStringLiteral(", ") + store.name.toString();
}
