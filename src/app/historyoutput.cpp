#include "app/historyoutput.h"

#include "app/commandline.h"
#include "app/console.h"
#include "app/onceoutput.h"
#include "display/storefilter.h"
#include "history/historyreader.h"
#include "history/historytext.h"
#include "model/variant.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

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

// The standard output in chunks: the bytes are collected and written (Console::writeOut, each
// write checked) whenever a chunk is full; after the first failure nothing more is written.
class Output
{
public:
    static constexpr qsizetype chunk = 64 * 1024;

    Output() { m_pending.reserve(chunk + 4096); }
    void append(QByteArrayView bytes)
    {
        m_pending.append(bytes);
        if (m_pending.size() >= chunk)
            flush();
    }
    bool flush()
    {
        if (!m_failed && !m_pending.isEmpty())
            m_failed = !Console::writeOut(m_pending);
        m_pending.clear();
        return !m_failed;
    }
    bool failed() const { return m_failed; }

private:
    QByteArray m_pending;
    bool m_failed = false;
};

// The local clock over the period shown: the zone's offset at an instant and whether its local
// time is one that a change of the clock makes ambiguous, from the zone's changes found once
// (so that a row costs no look into the C library's zone), and the zone's name in German.
class LocalClock
{
public:
    LocalClock(qint64 fromMs, qint64 toMs) : m_zone(QTimeZone::systemTimeZone())
    {
        m_valid = m_zone.isValid();
        if (m_valid)
            cover(fromMs, toMs);
    }

    int offsetAt(qint64 ms)
    {
        if (!m_valid)
            return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        cover(ms, ms);
        const auto change = changeAtOrBefore(ms);
        return change ? change->offset : m_offsetBefore;
    }

    // Whether the local time at `ms` also occurs at another instant: within a change that
    // turned the clock back, as long before the change as after it.
    bool ambiguous(qint64 ms)
    {
        if (!m_valid)
            return false;
        cover(ms, ms);
        for (std::size_t i = 0; i < m_changes.size(); ++i) {
            const int before = i == 0 ? m_offsetBefore : m_changes[i - 1].offset;
            const qint64 back = qint64(before - m_changes[i].offset) * 1000;
            if (back > 0 && ms >= m_changes[i].atMs - back && ms < m_changes[i].atMs + back)
                return true;
        }
        return false;
    }

    // "MEZ", "MESZ" for Central European time (the names a German reader knows from the radio
    // and the clock's change), else the offset, "UTC+3", "UTC-4:30".
    QString mark(qint64 ms)
    {
        const int offset = offsetAt(ms);
        QString abbreviation;
        if (m_valid)
            abbreviation =
                m_zone.abbreviation(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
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

    // The widest mark of the period, when the clock changes in it; else 0.
    int markWidth()
    {
        int width = 0;
        for (const Change &change : std::vector<Change>(m_changes)) {
            width = std::max<int>(width, int(mark(change.atMs - 1).size()));
            width = std::max<int>(width, int(mark(change.atMs).size()));
        }
        return width;
    }

private:
    struct Change
    {
        qint64 atMs;
        int offset; // from then on
    };

    // The changes from a day before `fromMs` to a day after `toMs` are known.
    void cover(qint64 fromMs, qint64 toMs)
    {
        if (m_covered && fromMs >= m_fromMs && toMs <= m_toMs)
            return;
        if (m_covered) {
            fromMs = std::min(fromMs, m_fromMs);
            toMs = std::max(toMs, m_toMs);
        }
        m_fromMs = fromMs - msPerDay;
        m_toMs = toMs + msPerDay;
        m_covered = true;
        const QDateTime from = QDateTime::fromMSecsSinceEpoch(m_fromMs, QTimeZone::utc());
        const QDateTime to = QDateTime::fromMSecsSinceEpoch(m_toMs, QTimeZone::utc());
        m_offsetBefore = m_zone.offsetFromUtc(from);
        m_changes.clear();
        if (m_zone.hasTransitions()) {
            for (const QTimeZone::OffsetData &data : m_zone.transitions(from, to)) {
                const qint64 at = data.atUtc.toMSecsSinceEpoch();
                if (at > m_fromMs)
                    m_changes.push_back({at, data.offsetFromUtc});
            }
        }
    }
    const Change *changeAtOrBefore(qint64 ms) const
    {
        const Change *found = nullptr;
        for (const Change &change : m_changes) {
            if (change.atMs > ms)
                break;
            found = &change;
        }
        return found;
    }

    QTimeZone m_zone;
    bool m_valid = false;
    bool m_covered = false;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 0;
    int m_offsetBefore = 0;
    std::vector<Change> m_changes;
};

// A text with its display width, as the table needs it for padding.
struct Cell
{
    QByteArray text; // UTF-8
    int width = 0;
};

Cell cell(const QString &text)
{
    return {text.toUtf8(), OnceOutput::displayWidth(text)};
}

QByteArray spaces(int count)
{
    return QByteArray(std::max(0, count), ' ');
}

// The table: one row per run, each column as wide as the widest text it can hold (from the
// catalogue, the state words and the date format), so that rows go out as they come.
class Table
{
public:
    Table(const std::vector<Store> &stores, qint64 fromMs, qint64 toMs, const QLocale &locale)
        : m_locale(locale), m_clock(fromMs, toMs)
    {
        m_format = locale.dateTimeFormat(QLocale::ShortFormat);
        m_dateFormat = locale.dateFormat(QLocale::ShortFormat);
        m_timeFormat = locale.timeFormat(QLocale::ShortFormat);
        // Date and time apart, each made once (per day, per minute of the day), where the format
        // is one of the two and then the other to the minute.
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
        // The widest time of the period; with a change of the clock in it, and its mark.
        int timeWidth = 0;
        const qint64 firstDay = floorDiv(fromMs, msPerDay) - 1,
                     lastDay = floorDiv(toMs, msPerDay) + 1;
        if (m_split) {
            int dateWidth = 0, clockWidth = 0;
            for (qint64 day = firstDay; day <= lastDay; ++day)
                dateWidth = std::max(dateWidth, datePart(day).width);
            for (int minute = 0; minute < 1440; ++minute)
                clockWidth = std::max(clockWidth, timePart(minute).width);
            timeWidth = dateWidth + 1 + clockWidth;
        } else {
            for (qint64 day = firstDay; day <= lastDay; ++day) {
                for (const int minute : {0, 600, 719, 779, 1439})
                    timeWidth =
                        std::max(timeWidth, localTime(day * msPerDay + minute * 60000, 0).width);
            }
        }
        if (const int mark = m_clock.markWidth(); mark > 0)
            timeWidth += 1 + mark;
        m_fromWidth = std::max(fromHeader.width, timeWidth) + gap;
        m_toWidth = std::max(toHeader.width, timeWidth) + gap;

        for (const Store &store : stores) {
            const Cell name = cell(storeName(store));
            m_stores.push_back(name.text + spaces(storeWidth + gap - name.width));
        }
        for (const Variant &variant : Variant::all()) {
            const Cell name = cell(variantName(variant));
            m_variants.push_back(name.text + spaces(variantWidth + gap - name.width));
        }
        m_available = available.text + spaces(stateWidth + gap - available.width);
        m_unavailable = unavailable.text + spaces(stateWidth + gap - unavailable.width);
        m_header = storeHeader.text + spaces(storeWidth + gap - storeHeader.width) +
                   variantHeader.text + spaces(variantWidth + gap - variantHeader.width) +
                   stateHeader.text + spaces(stateWidth + gap - stateHeader.width) +
                   fromHeader.text + spaces(m_fromWidth - fromHeader.width) + toHeader.text +
                   spaces(m_toWidth - toHeader.width) + "Dauer\n";
    }

    const QByteArray &header() const { return m_header; }

    void row(QByteArray &line, std::size_t store, const HistoryReader::Row &run)
    {
        line = m_stores[store];
        line += m_variants[std::size_t(run.variant)];
        line += run.available ? m_available : m_unavailable;
        const std::optional<qint64> from = unixMs(run.first), to = unixMs(run.last);
        // Near a change of the clock the local times are marked with their zone: a run across
        // the change, or in the hour that the clock shows twice.
        const bool marked = from && to &&
                            (m_clock.offsetAt(*from) != m_clock.offsetAt(*to) ||
                             m_clock.ambiguous(*from) || m_clock.ambiguous(*to));
        const auto time = [&](const std::optional<qint64> &ms, int width) {
            if (!ms) {
                line += spaces(width);
                return;
            }
            Cell text = localTime(*ms, m_clock.offsetAt(*ms));
            if (marked) {
                const Cell zone = cell(m_clock.mark(*ms));
                text.text += ' ' + zone.text;
                text.width += 1 + zone.width;
            }
            line += text.text;
            line += spaces(width - text.width);
        };
        time(from, m_fromWidth);
        time(to, m_toWidth);
        line += duration(Seconds(run.last - run.first));
        line += '\n';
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

    // The local date and time of `ms` (UTC) at `offset` seconds east of UTC.
    Cell localTime(qint64 ms, int offset)
    {
        const qint64 local = ms + qint64(offset) * 1000;
        if (!m_split) {
            return cell(
                m_locale.toString(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(offset)), m_format));
        }
        const qint64 day = floorDiv(local, msPerDay);
        const Cell &date = datePart(day);
        const Cell &time = timePart(int((local - day * msPerDay) / 60000));
        return {date.text + ' ' + time.text, date.width + 1 + time.width};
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
        if (time.text.isEmpty())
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
    std::vector<QByteArray> m_stores, m_variants;
    QByteArray m_available, m_unavailable, m_header;
    QHash<qint64, Cell> m_dates;
    std::array<Cell, 1440> m_times;
    QHash<qint64, QByteArray> m_durations;
};

// A JSON string, escaped as QJsonDocument writes it.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// JSON Lines: one compact object per run, its members in QJsonDocument's order (by name), the
// store's and the variant's parts made once.
class JsonLines
{
public:
    explicit JsonLines(const std::vector<Store> &stores)
    {
        for (const Store &store : stores) {
            m_cities.push_back(jsonString(store.city.toString()));
            m_names.push_back(jsonString(store.name.toString()));
            m_ids.push_back(jsonString(store.id.toString()));
        }
        for (const Variant &variant : Variant::all()) {
            m_colors.push_back(jsonString(variant.color));
            m_storages.push_back(jsonString(variant.storage));
            m_variantIds.push_back(jsonString(variant.id));
        }
    }

    void row(QByteArray &line, std::size_t store, const HistoryReader::Row &run)
    {
        const auto v = std::size_t(run.variant);
        line = run.available ? "{\"available\":true,\"city\":" : "{\"available\":false,\"city\":";
        line += m_cities[store];
        line += ",\"color\":";
        line += m_colors[v];
        line += ",\"from\":\"";
        iso(line, run.first);
        line += "\",\"name\":";
        line += m_names[store];
        line += ",\"seconds\":";
        line += QByteArray::number(qint64(std::llround(run.last - run.first)));
        line += ",\"storage\":";
        line += m_storages[v];
        line += ",\"store\":";
        line += m_ids[store];
        line += ",\"to\":\"";
        iso(line, run.last);
        line += "\",\"variant\":";
        line += m_variantIds[v];
        line += "}\n";
    }

private:
    // ISO 8601 in UTC with milliseconds, "2026-10-23T07:41:05.120Z"; empty where no date can
    // show the instant.
    void iso(QByteArray &line, double seconds)
    {
        const std::optional<qint64> ms = unixMs(seconds);
        if (!ms)
            return;
        const qint64 day = floorDiv(*ms, msPerDay);
        auto date = m_dates.find(day);
        if (date == m_dates.end())
            date = m_dates.insert(
                day,
                QDate::fromJulianDay(julianDayOfUnixEpoch + day).toString(Qt::ISODate).toLatin1());
        const qint64 inDay = *ms - day * msPerDay;
        char time[40];
        std::snprintf(time, sizeof time, "T%02d:%02d:%02d.%03dZ", int(inDay / 3600000),
                      int(inDay / 60000 % 60), int(inDay / 1000 % 60), int(inDay % 1000));
        line += *date;
        line += time;
    }

    std::vector<QByteArray> m_cities, m_names, m_ids, m_colors, m_storages, m_variantIds;
    QHash<qint64, QByteArray> m_dates;
};

} // namespace

namespace HistoryOutput {

void addMembers(QJsonObject &variant, const std::optional<CellHistory> &cell, bool availableNow)
{
    const bool since = availableNow && cell && cell->latest && cell->latest->available;
    variant.insert(QStringLiteral("lastAvailable"),
                   cell && cell->lastAvailable ? QJsonValue(isoUtc(cell->lastAvailable->last))
                                               : QJsonValue());
    variant.insert(QStringLiteral("availableSince"),
                   since ? QJsonValue(isoUtc(cell->latest->first)) : QJsonValue());
}

HistorySummary recordRefresh(const ReadingMap &pickups, Instant now)
{
    HistoryDatabase database(HistoryDatabase::defaultPath());
    const HistoryProblem problem = database.record(HistoryDatabase::observations(pickups), now);
    HistoryDatabase::reportOnce(problem, HistoryDatabase::problemText(problem, database.path(),
                                                                      database.movedAside(),
                                                                      database.detail()));
    return database.isOpen() ? database.summary() : HistorySummary();
}

int run(int argc, char **argv, const CommandLine &options)
{
    // A closed standard output gets nothing; and a file opened from here on could take its
    // number and have the result written into it.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        Console::resultNotWritten();
        return notWritten;
    }
    QCoreApplication app(argc, argv); // Qt SQL loads its driver through the application
    const QString path = HistoryDatabase::defaultPath();
    const Instant now = Instants::systemClock()();
    const Instant since = now - Seconds(options.days * 86400.0);
    QStringList variants;
    for (const Variant &variant : Variant::all())
        variants << variant.id;

    Output output;
    const auto finish = [&output](int status) {
        if (!output.flush()) {
            Console::resultNotWritten();
            return notWritten;
        }
        return status;
    };
    // No run: a line for people, nothing for scripts.
    const auto none = [&] {
        if (!options.json)
            output.append(QStringLiteral("Kein Verlauf in den letzten %1 Tagen.\n")
                              .arg(options.days)
                              .toUtf8());
        return finish(printed);
    };
    // No file is no history yet: nothing is made in its place.
    if (!QFileInfo::exists(path))
        return none();
    HistoryReader reader(path);
    const auto failed = [&](HistoryReader::Problem problem) {
        const int status = finish(unreadable);
        Console::error(reader.problemText(problem));
        return status;
    };
    if (const HistoryReader::Problem problem = reader.open();
        problem != HistoryReader::Problem::none)
        return failed(problem);

    // The stores that --store leaves, in the window's order, and of them those with runs in the
    // period (one look into the index each), whose names set the table's first column.
    std::vector<Store> stores;
    const std::vector<Store> shown =
        StoreFilter::shown(Radar::displayOrder(), options.store, false, now, {});
    for (const Store &store : shown) {
        bool found = false;
        if (const HistoryReader::Problem problem =
                reader.hasRuns(store.id, variants, since, &found);
            problem != HistoryReader::Problem::none)
            return failed(problem);
        if (found)
            stores.push_back(store);
    }
    if (stores.empty())
        return none();

    std::optional<Table> table;
    std::optional<JsonLines> json;
    if (options.json) {
        json.emplace(stores);
    } else {
        const auto ms = [](Instant instant) {
            return qint64(
                (Instants::toSeconds(instant) + double(ReferenceClock::unixOffsetSeconds)) *
                1000.0);
        };
        table.emplace(stores, ms(since), ms(now), QLocale::system());
        output.append(table->header());
    }
    QByteArray line;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const HistoryReader::Problem problem =
            reader.runs(stores[i].id, variants, since, [&](const HistoryReader::Row &run) {
                if (json)
                    json->row(line, i, run);
                else
                    table->row(line, i, run);
                output.append(line);
                return !output.failed();
            });
        if (output.failed())
            return finish(printed); // says that the result was not written
        if (problem != HistoryReader::Problem::none)
            return failed(problem);
    }
    return finish(printed);
}

} // namespace HistoryOutput
