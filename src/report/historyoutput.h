#pragma once

#include "history/historydatabase.h"
#include "history/historyreader.h"
#include "model/instant.h"
#include "model/store.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What `--history` prints (app/historyrun.h): the runs of the history file for people (a table:
// store, variant, state, from, to, length, aligned by display width, local time with the zone
// marked near a change of the clock) and for scripts and spreadsheets (JSON Lines: {"store",
// "city", "name", "variant", "color", "storage", "available", "from", "to", "seconds"}, instants as
// ISO 8601 in UTC with milliseconds), and the history members of `--once --json`. Pure.
namespace HistoryOutput {

inline constexpr int maxDays = HistoryDatabase::keepDays;

// "lastAvailable" (the newest available run's last reading, or null) and "availableSince"
// (while the cell is available, the start of its run, else null), added to `variant`.
void addMembers(QJsonObject &variant, const std::optional<CellHistory> &cell, bool availableNow);

class Table;
class JsonLines;

// The rows of one listing of the stores `stores` (in the order they are printed), put together
// as they come, so that rows go out as the history is read. The table's columns are as wide as
// the widest text they can hold (from the stores, the catalogue, the state words and the date
// format of `locale`), its times in local time, marked with their zone near a change of the
// clock in the period from `since` to `now`.
class Listing
{
public:
    static Listing table(const std::vector<Store> &stores, Instant since, Instant now,
                         const QLocale &locale);
    static Listing jsonLines(const std::vector<Store> &stores);
    Listing(Listing &&) noexcept;
    Listing &operator=(Listing &&) noexcept;
    ~Listing();

    // What comes before the first row: the table's header; nothing for JSON Lines.
    void appendHeader(std::string &out) const;
    // One run of the store at `store` in the list, ending in a line feed (UTF-8).
    void appendRow(std::string &out, std::size_t store, const HistoryReader::Row &run);

private:
    Listing();
    std::unique_ptr<Table> m_table;
    std::unique_ptr<JsonLines> m_json;
};

// "Kein Verlauf in den letzten N Tagen.", with its line feed: the table of a period without runs.
QString noRunsLine(int days);

} // namespace HistoryOutput
