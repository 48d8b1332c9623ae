#pragma once

#include "alerts/alertsink.h"
#include "alerts/announcer.h"
#include "alerts/watchlist.h"
#include "model/variant.h"

#include <QObject>

#include <memory>
#include <vector>

class Radar;

// The alerts of one process, free of widgets: the one watch list, the one Announcer that every
// tracker of the process reports to, and the sinks that its news go to. Each change of the
// announcer's list goes to every sink, in the order they were added, with the one rule for a
// sound (Alert::sound); an emptied list is withdrawn from every sink. The window and --watch
// each make one and add their sinks; a new way to be told is one AlertSink and one addSink().
class Alerts : public QObject
{
    Q_OBJECT
public:
    // `rows`: the stores in the order of the matrix's rows; `columns`: the variants in the order
    // of its columns. Together the order of the news.
    Alerts(std::vector<Store> rows, std::vector<Variant> columns, QObject *parent = nullptr);
    ~Alerts() override;

    WatchList &watchList() { return m_watchList; }
    Announcer &announcer() { return m_announcer; }

    // Follows the tracker's refreshes (Announcer::watch()). Call before its first refresh.
    void watch(Radar &radar) { m_announcer.watch(radar); }

    // From now on the sink gets every announcement and withdrawal; the alerts own it.
    template<typename Sink> Sink &addSink(std::unique_ptr<Sink> sink)
    {
        Sink &added = *sink;
        m_sinks.push_back(std::move(sink));
        return added;
    }

    // From now on nothing is announced (the user is leaving: what the refreshes that the end
    // cancels still bring is not news); a list that empties is still withdrawn.
    void silence() { m_silent = true; }

private:
    void announce(const NewlyAvailable &news);
    void withdraw();

    WatchList m_watchList;
    Announcer m_announcer;
    bool m_silent = false;
    // Last, so that the sinks go first: they may hold on to the watch list or the announcer.
    std::vector<std::unique_ptr<AlertSink>> m_sinks;
};
