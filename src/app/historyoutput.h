#pragma once

#include "history/historydatabase.h"
#include "model/instant.h"
#include "model/store.h"

#include <QByteArray>
#include <QJsonObject>
#include <QLocale>

#include <optional>
#include <vector>

class CommandLine;

// `abholscout --history`: the runs of the history file for people (a table) and for scripts
// and spreadsheets (JSON Lines), and the history members of `--once --json`.
namespace HistoryOutput {

inline constexpr int maxDays = HistoryDatabase::keepDays;

// The runs of `stores` in their order, each store's variants in catalogue order, each cell's
// runs in time order.
std::vector<HistoryRun> ordered(std::vector<HistoryRun> runs, const std::vector<Store> &stores);

// One row per run: store, variant, state, from, to, length; aligned by display width, date
// and time in `locale`, local time zone. UTF-8, ending in a line feed.
QByteArray table(const std::vector<HistoryRun> &runs, int days,
                 const QLocale &locale = QLocale::system());
// One JSON object per line and run: {"store", "city", "name", "variant", "color", "storage",
// "available", "from", "to", "seconds"}, instants as ISO 8601 in UTC with milliseconds.
QByteArray jsonLines(const std::vector<HistoryRun> &runs);

// "lastAvailable" (the newest available run's last reading, or null) and "availableSince"
// (while the cell is available, the start of its run, else null), added to `variant`.
void addMembers(QJsonObject &variant, const std::optional<CellHistory> &cell, bool availableNow);

// Records one refresh of `--once` in the history file beside the cache and returns the
// summary that its JSON members come from; problems are said on standard error. `now` is the
// time of writing (Radar::currentTime()), no earlier than any reading of the refresh.
HistorySummary recordRefresh(const ReadingMap &pickups, Instant now);

// Runs the mode; returns the exit status: 0, or 1 when the file could not be read.
int run(int argc, char **argv, const CommandLine &options);

} // namespace HistoryOutput
