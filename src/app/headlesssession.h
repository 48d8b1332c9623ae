#pragma once

#include "desktop/quitsignals.h"
#include "history/historydatabase.h"
#include "tracker/radar.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QUrl>

// What `--once` and `--watch` run on, built and ended in one place: Qt's diagnostics held back
// (QT_LOGGING_RULES can turn a category back on) and every message line carrying the program's
// name, a QCoreApplication (no display needed), the network manager with the shop's cookies
// bounded per host as in the window, one tracker on the window's cache file on the system
// clock, and SIGTERM, SIGINT and SIGHUP turned into quitRequested() on the event loop.
//
// Its end, in this order: the manager's network thread (endNetwork(), at the latest in the
// destructor), the quit signals' handlers, the tracker, the manager, then the thread of the
// cache's saves, while the application is still whole, so that none of them is left to the
// exit handlers.
class HeadlessSession
{
public:
    // `argc` must outlive the session (QCoreApplication keeps a reference to it).
    HeadlessSession(int &argc, char **argv, const QUrl &shop);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession &) = delete;
    HeadlessSession &operator=(const HeadlessSession &) = delete;

    QCoreApplication &app() { return m_app; }
    Radar &radar() { return m_radar; }
    QuitSignals &quitSignals() { return m_quitSignals; }

    // Records the tracker's readings at its current time (Radar::currentTime(), no earlier than
    // any reading of the refresh) in the history file beside the cache, as the window records
    // each refresh, and returns the summary that the JSON's history members come from; problems
    // are said on standard error, once per kind.
    HistorySummary recordRefresh();

    // Runs the event loop until it is quit, then ends the network (endNetwork()).
    int exec();
    // Ends the manager's network thread while Qt is whole: left to the end of the process, it
    // can tear down a TLS connection after the TLS backend has gone, and abort. Every request
    // still open ends with it. Once only; later calls do nothing.
    void endNetwork();

private:
    // Set up before the application exists, so that its own messages go the same way.
    struct Diagnostics
    {
        Diagnostics();
    };
    // Once the tracker has gone: the thread of its saves ends before main() returns.
    struct SavesDrained
    {
        SavesDrained() = default;
        SavesDrained(const SavesDrained &) = delete;
        SavesDrained &operator=(const SavesDrained &) = delete;
        ~SavesDrained();
    };

    Diagnostics m_diagnostics;
    QCoreApplication m_app;
    SavesDrained m_drained;
    QNetworkAccessManager m_network;
    Radar m_radar;
    QuitSignals m_quitSignals;
    bool m_networkEnded = false;
};
