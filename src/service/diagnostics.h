#pragma once

#include <QLoggingCategory>
#include <QString>

// The program's own lines on standard error, whichever room meets what they say: each starts
// with "abholscout: ", goes out in one write, and a line about the machine or its files (a
// cache that cannot be saved, unfit settings, a history that cannot be used) is said once per
// process, by its key. The lines are the warnings of the category "abholscout.diagnostics",
// which the modes without a window keep on while they hold Qt's own messages back; they go
// straight to standard error, never through Qt's message handler, so that a thread still
// running while the program's statics are destroyed may say them as well.
namespace Diagnostics {

// "abholscout: ", before every line.
QString prefix();

// The category of these lines. QT_LOGGING_RULES="abholscout.diagnostics=false" silences them.
const QLoggingCategory &category();

// The rule that keeps the category on where filter rules turn every category's warnings off.
QString keepOnRule();

// Writes `text` to standard error, one line per line of it, each starting with prefix() (a line
// that already does is left as it is), in one write. Whatever the category: the command line's
// notices and errors go through here too (Console::error).
void write(const QString &text);

// write(text) while the category's warnings are on.
void say(const QString &text);

// say(text) the first time `key` comes here in this process, from any thread; true when it
// was said.
bool sayOnce(const QString &key, const QString &text);

} // namespace Diagnostics
