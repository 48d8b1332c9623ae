#pragma once

#include "model/instant.h"

#include <QString>
#include <QUrl>

class CommandLine;

// `abholscout --once`: one tracker on the window's cache file, exactly one refresh, the result
// on standard output, the notice on standard error. Needs no display: it runs on a
// QCoreApplication. SIGINT and SIGTERM cancel the refresh, which still saves the cache.
namespace OnceRun {

// Exit statuses.
inline constexpr int available = 0;     // at least one printed cell is fresh and available
inline constexpr int noneAvailable = 1; // none is
inline constexpr int noData = 3;        // the refresh updated no reading at all
inline constexpr int beforeLaunch = 4;  // nothing sent before the sales start
inline constexpr int notWritten = 5;    // the result could not be written to standard output
inline constexpr int notRecorded = 6;   // --changed printed news that the cache could not keep
inline constexpr int shopWaits = 7;     // nothing sent: the shop asked to wait (Retry-After)
// Interrupted by a signal: 128 + the signal's number, as a shell reports it.

// "Verkaufsstart am 23.10.2026 um 00:00 Uhr (deutsche Zeit); bis dahin wird nichts
// abgefragt.": why nothing is sent before the sales start.
QString prelaunchLine();

// "Der Shop bittet bis 09:51 zu warten; nichts abgefragt.": why nothing is sent before the end
// of a wait the shop asked an earlier refresh for, given in local time.
QString waitLine(Instant until);

// "Neu Abholbares konnte nicht vermerkt werden; der nächste Lauf meldet es wieder.": why
// --changed ends with notRecorded.
QString notRecordedLine();

// Runs the mode with the shop's base address, already checked. Returns the exit status.
int run(int argc, char **argv, const QUrl &shop, const CommandLine &options);

} // namespace OnceRun
