#pragma once

#include "model/catalogue.h"
#include "model/instant.h"

#include <QString>

// The German texts that speak of the catalogue: its sales start in German time, its counts
// and its range of colours and sizes.
namespace CatalogueText {

// The instant in German time (Europe/Berlin; UTC+2, the offset the sales start is given in,
// when the system has no time zone data).
QDateTime inGermany(Instant at);
// "23.10.2026".
QString date(Instant at);
// "23.10.".
QString shortDate(Instant at);
// "23. Oktober".
QString dayAndMonth(Instant at);
// "23.10.2026 um 00:00 Uhr".
QString dateAndTime(Instant at);

// A count as a German word ("acht") from two to twelve, else as digits.
QString countWord(qsizetype count);
// A count as at least two digits: "08", "16".
QString twoDigits(qsizetype count);

// "Sternenweiß & Nachthimmel · 256 GB bis 2 TB": the colours joined by " & ", the smallest and
// the largest size (only one size: just that one).
QString range(const Catalogue &catalogue);

} // namespace CatalogueText
