#pragma once

#include "history/historydatabase.h"
#include "model/instant.h"
#include "model/store.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>
#include <vector>

class CommandLine;

// `abholscout --history`: the runs of the history file for people (a table: store, variant,
// state, from, to, length, aligned by display width, local time with the zone marked near a
// change of the clock) and for scripts and spreadsheets (JSON Lines: {"store", "city", "name",
// "variant", "color", "storage", "available", "from", "to", "seconds"}, instants as ISO 8601 in
// UTC with milliseconds), and the history members of `--once --json`.
namespace HistoryOutput {

inline constexpr int maxDays = HistoryDatabase::keepDays;

// "lastAvailable" (the newest available run's last reading, or null) and "availableSince"
// (while the cell is available, the start of its run, else null), added to `variant`.
void addMembers(QJsonObject &variant, const std::optional<CellHistory> &cell, bool availableNow);

// Records one refresh of `--once` in the history file beside the cache and returns the
// summary that its JSON members come from; problems are said on standard error. `now` is the
// time of writing (Radar::currentTime()), no earlier than any reading of the refresh.
HistorySummary recordRefresh(const ReadingMap &pickups, Instant now);

// The exit statuses of the mode.
inline constexpr int printed = 0;    // the runs (or "Kein Verlauf …") were written
inline constexpr int notWritten = 5; // the output could not be written
inline constexpr int unreadable = 6; // the history file could not be read

// Runs the mode: reads the file read-only (never creating, moving or changing it), the runs of
// the stores that --store leaves in the window's order, each store's variants in catalogue
// order and each cell's runs in time order; written as they come, in checked chunks. Returns
// the exit status.
int run(int argc, char **argv, const CommandLine &options);

} // namespace HistoryOutput
