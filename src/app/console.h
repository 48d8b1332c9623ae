#pragma once

#include "app/commandline.h"

#include <QString>

#include <optional>

// What the program knows of where its output goes: whether standard output is a terminal, how
// wide it is, whether its characters may leave ASCII, and whether it gets colour. Every line on
// standard error goes through Diagnostics (here, or from the room that meets what it says), so
// that each one starts with "abholscout:".
namespace Console {

// The width of the terminal on standard output: the terminal's own (TIOCGWINSZ), else a
// positive COLUMNS, else 80. None when standard output is not a terminal (a pipe, a file).
std::optional<int> terminalColumns();

// Whether the locale's character set is UTF-8: the name in the first of LC_ALL, LC_CTYPE and
// LANG that is set says "UTF-8" (or "utf8"). Then the table may use marks beyond ASCII.
bool utf8Locale();

// --color: `always` and `never` as said; `automatic` is on for a terminal on standard output,
// unless NO_COLOR is set (to anything, even empty) or TERM is "dumb".
bool colourOn(CommandLine::Colour choice);

// Writes `text` to standard error, one line per line of it, each starting with "abholscout: "
// (a line that already does is left as it is). Standard error is unbuffered: each call is one
// write of whole lines.
void error(const QString &text);

// Writes `bytes` to standard output, every step checked: true only when all of it got there.
// It blocks until then (--watch calls it from a thread of its own, OutputQueue). Nothing of it
// stays in stdio's buffer. A broken pipe is an error here, not a signal (SIGPIPE is ignored
// from the first call on), so that a reader that went away is reported like a full disk or a
// closed stdout.
bool writeOut(const QByteArray &bytes);

// The one line for a result that writeOut() could not deliver (exit status 5).
void resultNotWritten();

// Routes Qt's own messages through error(), so that they too carry the program's name.
void installMessageHandler();

// For the modes without a window: Qt's debug, info and warning messages (such as the warning
// that Qt prints when a request that has just failed is aborted as well) are held back, so that
// standard error carries the notices and errors alone; critical and fatal messages still go
// out, and so do the program's own lines (the category abholscout.diagnostics). These are filter
// rules, not a handler, so QT_LOGGING_RULES (which takes precedence) can turn a category back on,
// the shop client's abholscout.shop among them.
void holdBackDiagnostics();

} // namespace Console
