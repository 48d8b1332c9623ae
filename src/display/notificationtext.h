#pragma once

#include "alerts/announcer.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class Radar;
struct Reading;
struct Store;
struct Variant;

// What one notification shows, plain text throughout, and what it offers.
struct Announcement
{
    QString summary;   // "iPhone Duo abholbar", or "iPhone Duo abholbar: N Treffer in M Stores"
    QStringList lines; // one per cell in matrix order, at most maxLines, then "und N weitere"
    QPointer<Radar> source; // the tracker whose refresh found the cells; gone with its window
    QUrl shopPage;     // the product's page in the shop ("Im Shop öffnen"); empty: not offered
    bool sound = true; // asks the server for its sound for new messages

    QString body() const { return lines.join(u'\n'); }
};

// The texts of the desktop notification about available cells.
namespace NotificationText {

inline constexpr int maxLines = 5;
// The shop's wording in a line is cut to this many characters, the last of them "…".
inline constexpr int maxShopText = 40;

// "City Name", or the city alone when the store is named after it ("Düsseldorf").
QString place(const Store &store);
// "City Name: Colour Storage", on one line whatever the texts hold.
QString line(const Store &store, const Variant &variant);
// The shop's wording as it stands in a line: one line, blanks collapsed, at most maxShopText
// characters (user-perceived characters, never half of one), else cut and ended with "…".
QString shopText(const QString &text);
// "City Name: Colour Storage – shop's wording", or without the dash when the shop said nothing.
QString line(const Store &store, const Variant &variant, const Reading &reading);
// The announcement of these cell lines (in matrix order, at least one) at `stores` stores.
Announcement compose(const QStringList &lines, int stores);
// The announcement of the cells (at least one).
Announcement of(const NewlyAvailable &found);

} // namespace NotificationText
