#pragma once

#include "history/historydatabase.h"
#include "model/instant.h"

#include <QLocale>
#include <QString>

#include <optional>

// The history in words, for the cell's tooltip and the timeline (pure; local time zone).
namespace HistoryText {

// "heute 09:41", "gestern 09:41", or "14. Dez. 09:41": the day as seen from `now` (its month
// name from `locale`), the time on the 24-hour clock.
QString dayAndTime(Instant at, Instant now, const QLocale &locale = QLocale::system());

// "unter 1 min", "20 min", "2 h", "2 h 5 min", rounded to the minute.
QString duration(Seconds length);

// The tooltip's line: "Abholbar seit 09:41" while the cell is available and its newest run is
// too (the run's start, with its day when that is not today), else "Zuletzt abholbar: heute
// 09:41, 20 min lang" for the newest available run, else "Seit Beobachtungsbeginn nie abholbar".
// Empty without any history of the cell.
QString toolTipLine(const std::optional<CellHistory> &cell, bool availableNow, Instant now,
                    const QLocale &locale = QLocale::system());

// One stretch as text: "09:12–09:33 abholbar", "09:33–10:05 nicht abholbar", the day in front
// when it did not start today ("gestern 09:12–09:33 abholbar"), one time for a single reading.
QString stretch(const HistoryRun &run, Instant now, const QLocale &locale = QLocale::system());

} // namespace HistoryText
