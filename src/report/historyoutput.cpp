#include "report/historyoutput.h"

#include "history/historytext.h"
#include "model/variant.h"
#include "report/terminaltext.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

QString isoUtc(Instant instant)
{
    return Instants::toDateTime(instant).toUTC().toString(Qt::ISODateWithMs);
}

constexpr qint64 msPerDay = 86400000;
constexpr qint64 julianDayOfUnixEpoch = 2440588;

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// An instant as milliseconds since 1970 UTC, as Instants::toDateTime() takes it; none for one
// that no date can show.
std::optional<qint64> unixMs(double seconds)
{
    const Instant instant = Instants::fromSeconds(seconds);
    if (!Instants::isShowable(instant))
        return std::nullopt;
    return qint64(std::floor((seconds + double(ReferenceClock::unixOffsetSeconds)) * 1000.0));
}

void append(std::string &out, const QByteArray &bytes)
{
    out.append(bytes.constData(), std::size_t(bytes.size()));
}

// `value` with `digits` digits, leading zeros.
void appendDigits(std::string &out, qint64 value, int digits)
{
    char text[24];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(text, std::size_t(digits));
}

void appendNumber(std::string &out, qint64 value)
{
    char text[24];
    int at = sizeof text;
    const bool negative = value < 0;
    quint64 rest = negative ? 0 - quint64(value) : quint64(value);
    do {
        text[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        text[--at] = '-';
    out.append(text + at, std::size_t(int(sizeof text) - at));
}

// The local clock over the period shown: the zone's offset at an instant and whether a change
// of the clock makes its local time ambiguous, from the zone's changes found once (so that a row
// costs no look into the C library's zone), and the zone's name as a German reader knows it.
class LocalClock
{
public:
    struct Local
    {
        int offset = 0;         // seconds east of UTC
        bool ambiguous = false; // the local time occurs twice
    };

    // The changes from `fromMs` to `toMs` are found at once; instants outside are looked up.
    LocalClock(qint64 fromMs, qint64 toMs)
        : m_zone(QTimeZone::systemTimeZone()), m_fromMs(fromMs), m_toMs(toMs)
    {
        m_valid = m_zone.isValid();
        if (!m_valid)
            return;
        const QDateTime from = QDateTime::fromMSecsSinceEpoch(m_fromMs, QTimeZone::utc());
        const QDateTime to = QDateTime::fromMSecsSinceEpoch(m_toMs, QTimeZone::utc());
        m_offsetBefore = m_zone.offsetFromUtc(from);
        if (m_zone.hasTransitions()) {
            for (const QTimeZone::OffsetData &data : m_zone.transitions(from, to)) {
                const qint64 at = data.atUtc.toMSecsSinceEpoch();
                if (at > m_fromMs && data.offsetFromUtc != offsetBefore(m_changes.size()))
                    m_changes.push_back({at, data.offsetFromUtc});
            }
        }
    }

    Local at(qint64 ms) const
    {
        if (!m_valid)
            return {QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc(), false};
        if (ms < m_fromMs || ms > m_toMs)
            return {m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())),
                    false};
        Local local{m_offsetBefore, false};
        for (std::size_t i = 0; i < m_changes.size(); ++i) {
            const Change &change = m_changes[i];
            // A change that turns the clock back by d shows the local times of [at - d, at)
            // again in [at, at + d).
            const qint64 back = qint64(offsetBefore(i) - change.offset) * 1000;
            if (back > 0 && ms >= change.atMs - back && ms < change.atMs + back)
                local.ambiguous = true;
            if (change.atMs <= ms)
                local.offset = change.offset;
        }
        return local;
    }

    // "MEZ", "MESZ" for Central European time (the names a German reader knows from the radio
    // and from the change of the clock), else the offset: "UTC+3", "UTC-4:30".
    QString mark(qint64 ms) const
    {
        const int offset = at(ms).offset;
        const QString abbreviation =
            m_valid ? m_zone.abbreviation(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()))
                    : QString();
        if (abbreviation == QLatin1String("CET") && offset == 3600)
            return QStringLiteral("MEZ");
        if (abbreviation == QLatin1String("CEST") && offset == 7200)
            return QStringLiteral("MESZ");
        const int minutes = std::abs(offset) / 60;
        QString text = QStringLiteral("UTC%1%2").arg(offset < 0 ? u'-' : u'+').arg(minutes / 60);
        if (minutes % 60 != 0)
            text += QStringLiteral(":%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
        return text;
    }

    // The widest mark of the changes of the clock from `fromMs` to `toMs` (and the hour around
    // them); 0 when there is none.
    int markWidth(qint64 fromMs, qint64 toMs) const
    {
        int width = 0;
        for (const Change &change : m_changes) {
            if (change.atMs >= fromMs - 3600000 && change.atMs <= toMs + 3600000)
                width = std::max(
                    {width, int(mark(change.atMs - 1).size()), int(mark(change.atMs).size())});
        }
        return width;
    }

private:
    struct Change
    {
        qint64 atMs;
        int offset; // from then on
    };
    int offsetBefore(std::size_t change) const
    {
        return change == 0 ? m_offsetBefore : m_changes[change - 1].offset;
    }

    QTimeZone m_zone;
    bool m_valid = false;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    int m_offsetBefore = 0;
    std::vector<Change> m_changes;
};

// A text with its display width, as the table pads it.
struct Cell
{
    std::string text; // UTF-8
    int width = 0;
};

Cell cell(const QString &text)
{
    return {text.toStdString(), TerminalText::displayWidth(text)};
}

void appendPadded(std::string &out, const Cell &text, int width)
{
    out += text.text;
    out.append(std::size_t(std::max(0, width - text.width)), ' ');
}

} // namespace

namespace HistoryOutput {

// The table: one row per run, each column as wide as the widest text it can hold (from the
// stores to be shown, the catalogue, the state words and the date format), so that rows go out
// as they come.
class Table
{
public:
    Table(const std::vector<Store> &stores, qint64 fromMs, qint64 toMs, const QLocale &locale)
        : m_locale(locale), m_clock(fromMs - 100 * msPerDay, toMs + 2 * msPerDay)
    {
        m_format = locale.dateTimeFormat(QLocale::ShortFormat);
        m_dateFormat = locale.dateFormat(QLocale::ShortFormat);
        m_timeFormat = locale.timeFormat(QLocale::ShortFormat);
        // Date and time apart, each made once (per day, per minute of the day), where the format
        // is the one and then the other, to the minute.
        m_split = m_format == m_dateFormat + u' ' + m_timeFormat && !m_timeFormat.contains(u's') &&
                  !m_timeFormat.contains(u'z') && !m_format.contains(u't');

        const Cell storeHeader = cell(QStringLiteral("Store"));
        const Cell variantHeader = cell(QStringLiteral("Variante"));
        const Cell stateHeader = cell(QStringLiteral("Zustand"));
        const Cell fromHeader = cell(QStringLiteral("Von"));
        const Cell toHeader = cell(QStringLiteral("Bis"));
        int storeWidth = storeHeader.width, variantWidth = variantHeader.width;
        for (const Store &store : stores)
            storeWidth = std::max(storeWidth, cell(storeName(store)).width);
        for (const Variant &variant : Variant::all())
            variantWidth = std::max(variantWidth, cell(variantName(variant)).width);
        const Cell available = cell(QStringLiteral("abholbar"));
        const Cell unavailable = cell(QStringLiteral("nicht abholbar"));
        const int stateWidth = std::max({stateHeader.width, available.width, unavailable.width});
        // The widest time of the period; with a change of the clock in it, with its mark.
        int timeWidth = 0;
        const qint64 firstDay = floorDiv(fromMs, msPerDay) - 1;
        const qint64 lastDay = floorDiv(toMs, msPerDay) + 1;
        if (m_split) {
            int dateWidth = 0, clockWidth = 0;
            for (qint64 day = firstDay; day <= lastDay; ++day)
                dateWidth = std::max(dateWidth, datePart(day).width);
            for (int minute = 0; minute < 1440; ++minute)
                clockWidth = std::max(clockWidth, timePart(minute).width);
            timeWidth = dateWidth + 1 + clockWidth;
        } else {
            for (qint64 day = firstDay; day <= lastDay; ++day) {
                for (const int minute : {0, 600, 719, 779, 1439}) {
                    std::string text;
                    timeWidth =
                        std::max(timeWidth, appendTime(text, day * msPerDay + minute * 60000, 0));
                }
            }
        }
        // Room for the marks where the period holds a change of the clock. A run that began
        // before the period and crossed an earlier change is marked all the same, wider.
        if (const int mark = m_clock.markWidth(fromMs, toMs); mark > 0)
            timeWidth += 1 + mark;
        m_fromWidth = std::max(fromHeader.width, timeWidth) + gap;
        m_toWidth = std::max(toHeader.width, timeWidth) + gap;

        for (const Store &store : stores) {
            std::string padded;
            appendPadded(padded, cell(storeName(store)), storeWidth + gap);
            m_stores.push_back(std::move(padded));
        }
        for (const Variant &variant : Variant::all()) {
            std::string padded;
            appendPadded(padded, cell(variantName(variant)), variantWidth + gap);
            m_variants.push_back(std::move(padded));
        }
        appendPadded(m_available, available, stateWidth + gap);
        appendPadded(m_unavailable, unavailable, stateWidth + gap);
        appendPadded(m_header, storeHeader, storeWidth + gap);
        appendPadded(m_header, variantHeader, variantWidth + gap);
        appendPadded(m_header, stateHeader, stateWidth + gap);
        appendPadded(m_header, fromHeader, m_fromWidth);
        appendPadded(m_header, toHeader, m_toWidth);
        m_header += "Dauer\n";
    }

    const std::string &header() const { return m_header; }

    void row(std::string &out, std::size_t store, const HistoryReader::Row &run)
    {
        out += m_stores[store];
        out += m_variants[std::size_t(run.variant)];
        out += run.available ? m_available : m_unavailable;
        const std::optional<qint64> from = unixMs(run.first), to = unixMs(run.last);
        const LocalClock::Local fromLocal = from ? m_clock.at(*from) : LocalClock::Local();
        const LocalClock::Local toLocal = to ? m_clock.at(*to) : LocalClock::Local();
        // Near a change of the clock both times are marked with their zone: a run across the
        // change, or a time that the clock shows twice.
        const bool marked =
            from && to &&
            (fromLocal.offset != toLocal.offset || fromLocal.ambiguous || toLocal.ambiguous);
        const auto time = [&](const std::optional<qint64> &ms, const LocalClock::Local &local,
                              int width) {
            int written = 0;
            if (ms) {
                written = appendTime(out, *ms, local.offset);
                if (marked) {
                    const Cell zone = cell(m_clock.mark(*ms));
                    out += ' ';
                    out += zone.text;
                    written += 1 + zone.width;
                }
            }
            out.append(std::size_t(std::max(0, width - written)), ' ');
        };
        time(from, fromLocal, m_fromWidth);
        time(to, toLocal, m_toWidth);
        append(out, duration(Seconds(run.last - run.first)));
        out += '\n';
    }

    static QString storeName(const Store &store)
    {
        return QStringLiteral("%1 %2").arg(store.city, store.name);
    }
    static QString variantName(const Variant &variant)
    {
        return variant.color + u' ' + variant.storage;
    }

private:
    static constexpr int gap = 2;

    // Appends the local date and time of `ms` (UTC) at `offset` seconds east of UTC; returns
    // its display width.
    int appendTime(std::string &out, qint64 ms, int offset)
    {
        if (!m_split) {
            const Cell text = cell(
                m_locale.toString(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(offset)), m_format));
            out += text.text;
            return text.width;
        }
        const qint64 local = ms + qint64(offset) * 1000;
        const qint64 day = floorDiv(local, msPerDay);
        const Cell &date = datePart(day);
        const Cell &time = timePart(int((local - day * msPerDay) / 60000));
        out += date.text;
        out += ' ';
        out += time.text;
        return date.width + 1 + time.width;
    }
    const Cell &datePart(qint64 day)
    {
        auto date = m_dates.find(day);
        if (date == m_dates.end())
            date = m_dates.insert(
                day, cell(m_locale.toString(QDate::fromJulianDay(julianDayOfUnixEpoch + day),
                                            m_dateFormat)));
        return *date;
    }
    const Cell &timePart(int minute)
    {
        Cell &time = m_times[std::size_t(minute)];
        if (time.text.empty())
            time = cell(m_locale.toString(QTime(minute / 60, minute % 60), m_timeFormat));
        return time;
    }
    const QByteArray &duration(Seconds length)
    {
        const qint64 minutes = std::llround(std::max(0.0, length.count()) / 60.0);
        auto it = m_durations.find(minutes);
        if (it == m_durations.end())
            it = m_durations.insert(minutes,
                                    HistoryText::duration(Seconds(double(minutes) * 60)).toUtf8());
        return *it;
    }

    QLocale m_locale;
    LocalClock m_clock;
    QString m_format, m_dateFormat, m_timeFormat;
    bool m_split = false;
    int m_fromWidth = 0, m_toWidth = 0;
    std::vector<std::string> m_stores, m_variants;
    std::string m_available, m_unavailable, m_header;
    QHash<qint64, Cell> m_dates;
    std::array<Cell, 1440> m_times;
    QHash<qint64, QByteArray> m_durations;
};

} // namespace HistoryOutput

namespace {

// A JSON string, escaped as QJsonDocument writes it.
std::string jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

} // namespace

namespace HistoryOutput {

// JSON Lines: one compact object per run with its members in QJsonDocument's order (by name);
// what a store, a variant and a state make of it is put together once.
class JsonLines
{
public:
    explicit JsonLines(const std::vector<Store> &stores)
    {
        for (const Store &store : stores) {
            const std::string city = jsonString(store.city.toString());
            const std::string name = jsonString(store.name.toString());
            const std::string id = jsonString(store.id.toString());
            for (const Variant &variant : Variant::all()) {
                for (const bool available : {false, true}) {
                    Parts parts;
                    parts.head = std::string("{\"available\":") + (available ? "true" : "false") +
                                 ",\"city\":" + city + ",\"color\":" + jsonString(variant.color) +
                                 ",\"from\":\"";
                    parts.middle = "\",\"name\":" + name + ",\"seconds\":";
                    parts.tail = ",\"storage\":" + jsonString(variant.storage) +
                                 ",\"store\":" + id + ",\"to\":\"";
                    parts.end = "\",\"variant\":" + jsonString(variant.id) + "}\n";
                    m_parts.push_back(std::move(parts));
                }
            }
        }
    }

    void row(std::string &out, std::size_t store, const HistoryReader::Row &run)
    {
        const Parts &parts =
            m_parts[(store * Variant::all().size() + std::size_t(run.variant)) * 2 +
                    (run.available ? 1 : 0)];
        out += parts.head;
        iso(out, run.first);
        out += parts.middle;
        appendNumber(out, qint64(std::llround(run.last - run.first)));
        out += parts.tail;
        iso(out, run.last);
        out += parts.end;
    }

private:
    struct Parts
    {
        std::string head, middle, tail, end;
    };

    // ISO 8601 in UTC with milliseconds, "2026-10-23T07:41:05.120Z"; empty where no date can
    // show the instant.
    void iso(std::string &out, double seconds)
    {
        const std::optional<qint64> ms = unixMs(seconds);
        if (!ms)
            return;
        const qint64 day = floorDiv(*ms, msPerDay);
        auto date = m_dates.find(day);
        if (date == m_dates.end())
            date = m_dates.insert(day, QDate::fromJulianDay(julianDayOfUnixEpoch + day)
                                           .toString(Qt::ISODate)
                                           .toStdString());
        const qint64 inDay = *ms - day * msPerDay;
        out += *date;
        out += 'T';
        appendDigits(out, inDay / 3600000, 2);
        out += ':';
        appendDigits(out, inDay / 60000 % 60, 2);
        out += ':';
        appendDigits(out, inDay / 1000 % 60, 2);
        out += '.';
        appendDigits(out, inDay % 1000, 3);
        out += 'Z';
    }

    std::vector<Parts> m_parts;
    QHash<qint64, std::string> m_dates;
};

void addMembers(QJsonObject &variant, const std::optional<CellHistory> &cell, bool availableNow)
{
    const bool since = availableNow && cell && cell->latest && cell->latest->available;
    variant.insert(QStringLiteral("lastAvailable"),
                   cell && cell->lastAvailable ? QJsonValue(isoUtc(cell->lastAvailable->last))
                                               : QJsonValue());
    variant.insert(QStringLiteral("availableSince"),
                   since ? QJsonValue(isoUtc(cell->latest->first)) : QJsonValue());
}

Listing Listing::table(const std::vector<Store> &stores, Instant since, Instant now,
                       const QLocale &locale)
{
    const auto ms = [](Instant instant) {
        return qint64((Instants::toSeconds(instant) + double(ReferenceClock::unixOffsetSeconds)) *
                      1000.0);
    };
    Listing listing;
    listing.m_table = std::make_unique<Table>(stores, ms(since), ms(now), locale);
    return listing;
}

Listing Listing::jsonLines(const std::vector<Store> &stores)
{
    Listing listing;
    listing.m_json = std::make_unique<JsonLines>(stores);
    return listing;
}

Listing::Listing() = default;
Listing::Listing(Listing &&) noexcept = default;
Listing &Listing::operator=(Listing &&) noexcept = default;
Listing::~Listing() = default;

void Listing::appendHeader(std::string &out) const
{
    if (m_table)
        out += m_table->header();
}

void Listing::appendRow(std::string &out, std::size_t store, const HistoryReader::Row &run)
{
    if (m_json)
        m_json->row(out, store, run);
    else
        m_table->row(out, store, run);
}

QString noRunsLine(int days)
{
    return QStringLiteral("Kein Verlauf in den letzten %1 Tagen.\n").arg(days);
}

} // namespace HistoryOutput
