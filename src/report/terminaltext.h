#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text measured and laid out for a terminal's fixed-width columns (pure).
namespace TerminalText {

// Columns that `text` takes on a terminal: one per character after composition (so "ü" and
// "ß" take one), none for combining marks and format characters, two for wide characters.
int displayWidth(QStringView text);

// `text` broken between words into lines of at most `width` display columns, every line
// after the first indented by `indent` blanks. A word wider than the room stays whole.
QStringList wrapped(const QString &text, int width, int indent = 0);

} // namespace TerminalText
