#pragma once

#include "model/instant.h"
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

// The watched cells that became available since the user last looked and are still fresh and
// available, in matrix order, and the tracker whose refresh last added to them (gone with its
// window).
struct NewlyAvailable
{
    struct Cell
    {
        Store store;
        Variant variant;
        Reading reading; // the latest available reading of the cell
    };
    std::vector<Cell> cells;
    QPointer<Radar> source;
    bool grew = true; // holds a cell that the list announced before did not
};

// Keeps the one list of news for the user: the watched cells that became available since the
// user last looked (markSeen()) and are still fresh and available. Every window's tracker is
// registered with the one Announcer of the process. When a refresh starts, the Announcer notes
// which cells that tracker holds as fresh and available; when it ends, a watched cell that is
// fresh and available now and was not before (no reading, not available, or stale) is newly
// available and joins the list. A cell leaves the list when some refresh has brought a later
// reading of it that is not available, when its latest available reading has gone stale by the
// tracker's age rule, or when it is no longer watched. Each refresh that changes the list (its
// cells or their shop's wording) announces it whole; one that empties it withdraws it.
//
// The process remembers every cell it has seen turn available, with the latest available reading
// of it, so another window's refresh that finds the same cell again adds nothing; the cell is
// newly available again only after it has left that memory in one of the two first ways above.
// Nothing joins the list while the tracker is not live, nor a cell off the watch list.
class Announcer : public QObject
{
    Q_OBJECT
public:
    // `rows`: the stores in the order of the matrix's rows; `columns`: the variants in the order
    // of its columns.
    Announcer(const WatchList &watchList, std::vector<Store> rows, std::vector<Variant> columns,
              QObject *parent = nullptr);

    // Follows the tracker's refreshes from now on, until it is destroyed. Registering it again
    // does nothing.
    void watch(Radar &radar);

    // The user has looked (at a window, or at the notification): the list starts empty again;
    // withdrawn() when it held anything.
    void markSeen();

    // The list as last announced; empty when withdrawn or never announced.
    const NewlyAvailable &unseen() const { return m_announced; }

    // The reading keys of the cells of `stores` that are fresh and available at `now`: the cells
    // that a refresh can newly turn available (also what --changed counts from).
    static QSet<QString> availableCells(const ReadingMap &pickups, const std::vector<Store> &stores,
                                        Instant now);

Q_SIGNALS:
    // The list changed and holds at least one cell.
    void announced(const NewlyAvailable &unseen);
    // The list became empty.
    void withdrawn();

private:
    void refreshStarted(const Radar &radar);
    void refreshFinished(Radar &radar);

    const WatchList &m_watchList;
    std::vector<Store> m_rows;
    std::vector<Variant> m_columns;
    // Per tracker: the reading keys that were fresh and available when its refresh started.
    QHash<const Radar *, QSet<QString>> m_before;
    // Per reading key: the latest available reading that a refresh ended with, for every cell
    // whose turn to available has been dealt with (announced, or passed over as not watched).
    QHash<QString, Reading> m_seen;
    // The reading keys of the cells that became available since the user last looked.
    QSet<QString> m_unseen;
    QPointer<Radar> m_source; // the tracker whose refresh last added to the list
    NewlyAvailable m_announced;
};
