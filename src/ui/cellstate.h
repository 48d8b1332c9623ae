#pragma once

#include "model/instant.h"
#include "model/reading.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>

struct Store;
struct Variant;

// The five states of one matrix cell, decided in this order: no reading (checking while a
// refresh runs, else no data), then stale, then available or not available.
enum class CellState { checking, noData, available, notAvailable, stale };

CellState cellState(const std::optional<Reading> &reading, bool busy, Instant now);

// True for the three states that come from a reading (time line and tooltip shown).
bool hasReading(CellState state);

// How a state is shown: the German state text, the symbol name and the colour of both.
struct CellLook
{
    QString text;
    QString symbol;
    QColor color;
};
CellLook cellLook(CellState state);

// The time of `checked` alone, hours and minutes (cellTimeFormat()) in the system locale,
// local time zone.
QString cellTimeText(Instant checked);

// The locale's short time format, without seconds where the locale keeps them in it.
QString cellTimeFormat(const QLocale &locale);

// "<reading text> · <date>, <time>": the date in the locale's short date format and the time
// with seconds (see cellToolTipTimeFormat()), local time zone. Plain text.
QString cellToolTipText(const Reading &reading);

// The locale's time format with seconds and without a time-zone name: its long time format
// with the zone removed, or else its short one with seconds added after the minutes.
QString cellToolTipTimeFormat(const QLocale &locale);

// "<store name>, <colour> <storage>: <state text>", e.g. "Rosenstraße, Sternenweiß 256 GB:
// Abholbar".
QString cellAccessibleName(const Store &store, const Variant &variant, CellState state);
