#pragma once

class CommandLine;

// `abholscout --history`: the runs of the history file beside the cache, printed as a table or
// as JSON Lines (app/historyoutput.h). Reads the file read-only (never creating, moving or
// changing it) on a QCoreApplication (Qt SQL loads its driver through it): the runs of the
// stores that --store leaves in the window's order, each store's variants in catalogue order and
// each cell's runs in time order, written as they come in checked chunks.
namespace HistoryCli {

// Exit statuses; usage errors end the program before.
inline constexpr int printed = 0;    // the runs (or "Kein Verlauf …") were written
inline constexpr int notWritten = 5; // the output could not be written
inline constexpr int unreadable = 6; // the history file could not be read

// Runs the mode over the last options.days days. Returns the exit status.
int run(int argc, char **argv, const CommandLine &options);

} // namespace HistoryCli
