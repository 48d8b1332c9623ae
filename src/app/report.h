#pragma once

#include "model/instant.h"
#include "model/reading.h"
#include "model/store.h"
#include "report/onceoutput.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

class CommandLine;
class Radar;
class WatchList;

// What --once and --watch print after a refresh, by the command line's options: the stores of
// --store and --only-available, the cells of --changed and --watched, as the table that fits the
// terminal or as JSON.
namespace Report {

// The tracker's state narrowed by `options`. `newlyAvailable`: the cells that became available
// in the refresh, for --changed (required with it). `watchList`: for --watched (required with
// it); its store and variant ticks count, not its switch. With either, the stores without a
// printed cell are left out.
OnceOutput::Snapshot snapshotOf(const Radar &radar, const CommandLine &options,
                                const std::optional<QSet<QString>> &newlyAvailable,
                                const WatchList *watchList);

// The table (fitted to the terminal on standard output) or the JSON document, indented or, with
// `oneLine`, on one line (JSON Lines).
QByteArray render(const OnceOutput::Snapshot &snapshot, const CommandLine &options, bool oneLine);

// True when the snapshot prints any cell: false for --changed or --watched with none.
bool hasCells(const OnceOutput::Snapshot &snapshot);

// Writes `bytes` to standard output and flushes it; false when they did not get there.
bool write(const QByteArray &bytes);

} // namespace Report
