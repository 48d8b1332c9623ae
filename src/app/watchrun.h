#pragma once

#include <QUrl>

class CommandLine;

// `abholscout --watch`: the window's automatic refreshes without a window (for a home server or
// a user service): a refresh at start, at the sales start and every five minutes, never before
// the shop's Retry-After nor before the sales start, whatever the window's "automatic" setting.
// After each refresh the cells that it turned available are printed as --changed prints them
// (with --json one document per line), and the desktop notification of the watch list is
// posted when a session bus with a notification server is there; the same news go to the
// user's push targets, each cell once however many processes of the account watch. Runs on a
// QCoreApplication on the window's cache file; it is no window and keeps no single instance, so
// it can run beside the window. SIGTERM, SIGINT and SIGHUP end it once the running refresh has
// saved, and so does a result that cannot be written. A reader that does not read never holds
// it up (OutputQueue).
namespace WatchRun {

// Exit statuses; usage and address errors end the program before.
inline constexpr int stopped = 0;    // after a signal
inline constexpr int notWritten = 5; // a result could not be written, as for --once

// Runs the mode with the shop's base address, already checked, until a signal ends it.
int run(int argc, char **argv, const QUrl &shop, const CommandLine &options);

} // namespace WatchRun
