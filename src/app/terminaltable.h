#pragma once

#include "report/onceoutput.h"

#include <QByteArray>
#include <QLocale>

// The table on a terminal, which must not wrap: the full table of OnceOutput::table() when its
// widest line fits the terminal's width, else a compact one with the same rows and columns.
//
// The compact table shows each cell as one mark (✓ Abholbar, · Nicht verfügbar, ? Unbekannt,
// ~ Veraltet; + - ? ~ in ASCII when the locale's character set is not UTF-8), explained by a
// legend line above the "Stand" line; its store column is "City Name" (or the city alone when
// the store is named after it), cut with an ellipsis where the width requires it. Sizes are
// written as in the full table where the room allows, else shortened ("256G", "1T").
namespace TerminalTable {

// Columns that `table` needs: its widest line, escapes not counted.
int widthOf(const QByteArray &table);

// The compact table for `columns` display columns. Every line fits as long as `columns` leaves
// the store column at least minimumStoreColumn; narrower terminals get lines that wrap.
inline constexpr int minimumStoreColumn = 12;
QByteArray compact(const OnceOutput::Snapshot &snapshot, bool colour, int columns,
                   bool unicodeMarks, const QLocale &locale = QLocale::system());

// The full table if it fits `columns`, else compact().
QByteArray fitted(const OnceOutput::Snapshot &snapshot, bool colour, int columns, bool unicodeMarks,
                  const QLocale &locale = QLocale::system());

} // namespace TerminalTable
