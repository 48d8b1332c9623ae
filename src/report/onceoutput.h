#pragma once

#include "display/cellstate.h"
#include "history/historydatabase.h"
#include "model/instant.h"
#include "model/queryfailure.h"
#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <vector>

// The result of one refresh as `abholscout --once` prints it: a table for people, a JSON
// document for scripts, and the exit status. Pure functions of plain values; the cell states,
// column order and store addresses are the matrix's own (display/cellstate.h,
// display/matrixlayout.h).
namespace OnceOutput {

// What one finished refresh leaves, narrowed to the stores to print.
struct Snapshot
{
    std::vector<Store> stores; // the stores to print, in display order
    ReadingMap pickups;        // the tracker's readings, all of them
    Instant now;               // the tracker's clock, against which freshness is judged
    Instant checked;           // when the refresh started
    std::optional<QString> notice;
    bool complete = true;     // the refresh brought every cell
    RefreshFailures failures; // why it did not
    int availableStores = 0;  // over all stores, not only the printed ones
    int storeCount = 0;       // all stores of the tracker (16)
    QUrl shop;                // the shop's base address, for the store pages
    HistorySummary history;   // the history's newest runs per cell (JSON only)
    // When set, only these cells (reading keys) are printed: the table leaves the others
    // blank, the JSON document leaves them out, and anyAvailable() looks at them alone.
    std::optional<QSet<QString>> cells;
};

// Whether the cell of `store` and `variant` is printed (Snapshot::cells).
bool isShown(const Snapshot &snapshot, const Store &store, const Variant &variant);
// The state of a cell at the snapshot's `now`, as the matrix shows it after a refresh.
CellState stateOf(const Snapshot &snapshot, const Store &store, const Variant &variant);
// "Stand: <date and time> · N von M Stores mit Abholung", the table's last line.
QString footer(const Snapshot &snapshot, const QLocale &locale);

// One row per store, the header of colour groups and sizes, and the "Stand: ..." line. Columns
// are aligned by display width. With `colour`, available cells are green and stale ones orange
// (ANSI escapes). Date and time in `locale`, local time zone. UTF-8, ending in a line feed.
QByteArray table(const Snapshot &snapshot, bool colour, const QLocale &locale = QLocale::system());

// {"checked", "complete", "notice", "failures": [{"reason", "count", "detail"}],
// "availableStores", "stores": [{"id", "city", "name", "zip", "url", "variants": [{"id",
// "color", "storage", "state", "text", "checked", "lastAvailable", "availableSince"}]}]},
// instants as ISO 8601 in UTC with milliseconds. UTF-8, indented or on one line, ending in a
// line feed.
QByteArray json(const Snapshot &snapshot,
                QJsonDocument::JsonFormat format = QJsonDocument::Indented);

// True when at least one printed cell is fresh and available: the exit status is then 0, else 1.
bool anyAvailable(const Snapshot &snapshot);

} // namespace OnceOutput
