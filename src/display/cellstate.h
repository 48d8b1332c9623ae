#pragma once

#include "model/instant.h"
#include "model/reading.h"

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

// The colour in which a state is shown, by its role; the window's style gives each its colour.
enum class CellTone { secondary, systemSecondary, green, orange };

// How a state is shown: the German state text, the symbol name and the colour of both.
struct CellLook
{
    QString text;
    QString symbol;
    CellTone tone;
};
CellLook cellLook(CellState state);

// The time of `checked` alone, hours and minutes as the locale writes them, local time zone.
QString cellTimeText(Instant checked, const QLocale &locale = QLocale::system());
// Makes the date formats of cellTimeText() and cellToolTipText() for `locale` (the costly part
// of their first call), so that the first cells need not wait for them. May run on any thread;
// the formats are then used where the cells are.
void prepareCellDateFormats(const QLocale &locale = QLocale::system());

// "<reading text> · <date>, <time>": the locale's abbreviated date and its time with seconds,
// local time zone (German: "Heute abholbar · 23. Okt. 2026, 09:41:07"). Plain text. The
// reading's text is bounded: wrapped at white space into lines ("\n") of at most
// cellToolTipLineLength characters, at most cellToolTipLines of them, elided with "…"; each of
// its lines is a bidi isolate (U+2068 ... U+2069).
inline constexpr qsizetype cellToolTipLineLength = 60;
inline constexpr qsizetype cellToolTipLines = 3;
QString cellToolTipText(const Reading &reading, const QLocale &locale = QLocale::system());

// "<store name>, <colour> <storage>: <state text>", e.g. "Rosenstraße, Sternenweiß 256 GB:
// Abholbar".
QString cellAccessibleName(const Store &store, const Variant &variant, CellState state);

// "<city>, <store name>", e.g. "München, Rosenstraße": a store row's header for assistive
// technology.
QString storeAccessibleName(const Store &store);
