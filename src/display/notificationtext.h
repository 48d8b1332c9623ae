#pragma once

#include "tracker/announcer.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class Radar;
struct Store;
struct Variant;

// What one notification shows, plain text throughout.
struct Announcement
{
    QString summary;        // "iPhone Duo abholbar", or "iPhone Duo abholbar: N Angebote"
    QStringList lines;      // one per cell in matrix order, at most maxLines, then "und N weitere"
    QPointer<Radar> source; // the tracker whose refresh found the cells; gone with its window

    QString body() const { return lines.join(u'\n'); }
};

// The texts of the desktop notification about newly available cells.
namespace NotificationText {

inline constexpr int maxLines = 5;

// "City Name", or the city alone when the store is named after it ("Düsseldorf").
QString place(const Store &store);
// "City Name: Colour Storage", on one line whatever the texts hold.
QString line(const Store &store, const Variant &variant);
// The announcement of these cell lines (in matrix order, at least one).
Announcement compose(const QStringList &lines);
// The announcement of what one refresh found.
Announcement of(const NewlyAvailable &found);

} // namespace NotificationText
