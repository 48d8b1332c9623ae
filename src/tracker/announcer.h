#pragma once

#include "model/reading.h"
#include "model/store.h"
#include "model/variant.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <vector>

class Radar;
class WatchList;

// What one refresh found: the watched cells that became available, in matrix order (at least
// one), and the tracker whose refresh found them (gone with its window).
struct NewlyAvailable
{
    struct Cell
    {
        Store store;
        Variant variant;
        Reading reading;
    };
    std::vector<Cell> cells;
    QPointer<Radar> source;
};

// Tells the user once when a watched cell becomes available. Every window's tracker is
// registered with the one Announcer of the process. When a refresh starts, the Announcer notes
// which cells that tracker holds as fresh and available; when it ends, a watched cell that is
// fresh and available now and was not before (no reading, not available, or stale) is newly
// available, and the newly available cells of that refresh make one announcement.
//
// The process remembers every cell it has seen turn available, with the latest available reading
// of it, so another window's refresh that finds the same cell again announces nothing. A cell is
// announced again only after some refresh has brought a later reading of it that is not
// available, or after that latest available reading has gone stale by the tracker's age rule.
// Nothing is announced while the tracker is not live, nor for cells off the watch list.
class Announcer : public QObject
{
    Q_OBJECT
public:
    // `columns`: the variants in the order of the matrix's columns.
    Announcer(const WatchList &watchList, std::vector<Variant> columns, QObject *parent = nullptr);

    // Follows the tracker's refreshes from now on, until it is destroyed. Registering it again
    // does nothing.
    void watch(Radar &radar);

Q_SIGNALS:
    void announced(const NewlyAvailable &found);

private:
    void refreshStarted(const Radar &radar);
    void refreshFinished(Radar &radar);

    const WatchList &m_watchList;
    std::vector<Variant> m_columns;
    // Per tracker: the reading keys that were fresh and available when its refresh started.
    QHash<const Radar *, QSet<QString>> m_before;
    // Per reading key: the latest available reading that a refresh ended with, for every cell
    // whose turn to available has been dealt with (announced, or passed over as not watched).
    QHash<QString, Reading> m_seen;
};
