#pragma once

#include "model/instant.h"
#include "ui/dashboard.h"
#include "ui/windowsession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class AutomaticSetting;
class History;
class Notifications;
class QNetworkAccessManager;
class QWidget;

// The application's windows. Each window has a session of its own (WindowSession: its tracker
// and refresh loop), owned here, and a Dashboard that shows it with its own search text and
// filter; all of them share the process's network manager and the one AutomaticSetting. A window
// is deleted when it closes, which releases its session: the loop ends (its refresh cancelled
// and saved), a refresh the user started runs on to its end and saves, then the session goes.
//
// How the application ends: whichever way it does (the last window closed, Ctrl+Q, a quit
// signal), exec() returns into shutDown(), which closes what is still open and lets every
// running refresh stop and save what it had taken in.
class AbholscoutWindows : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QUrl shop;
        QString cachePath;
        Clock clock;
        Dashboard::LoopStart loopStart = Dashboard::LoopStart::whenShown;
        // The process's notifications, which every window reports to; none without.
        Notifications *notifications = nullptr;
        // The process's history, which records every window's refreshes; none without.
        History *history = nullptr;
    };

    AbholscoutWindows(QNetworkAccessManager &network, AutomaticSetting &automatic, Setup setup,
                      QObject *parent = nullptr);
    // Runs shutDown().
    ~AbholscoutWindows() override;

    // Opens a further window ("Abholscout", 1300 x 950, at least 1140 x 700, both made smaller
    // where the screen is smaller): centred on the screen under the mouse, or cascaded from the
    // window in front (WindowPlacement). With `shown` false it stays hidden, its refresh loop
    // running all the same.
    QWidget *openWindow(bool shown = true);
    QList<QWidget *> windows() const;
    static Dashboard *dashboardOf(QWidget *window);

    // The session that the window shows; none for a window that is not ours.
    WindowSession *sessionOf(QWidget *window) const;
    // Sessions whose window has gone and whose refresh has not yet saved. shutDown() drains them.
    qsizetype keptCount() const;

    // While `keep` answers true (a tray to come back from), closing the only window hides it
    // instead of ending the application: its dashboard, tracker and loop go on.
    void setKeepLastWindow(std::function<bool()> keep) { m_keepLastWindow = std::move(keep); }

    // Ends the application in order, every window included: a window about to be kept hidden
    // by setKeepLastWindow() closes instead (Qt may close the windows on its way out).
    void quit();

    // Runs the application's event loop, then shutDown(); returns the loop's exit status.
    int exec();
    // Deletes the open windows (a refresh of a window's loop is cancelled and saves), then
    // the sessions, which cancel the refreshes still running: each saves before it goes.
    void shutDown();

Q_SIGNALS:
    void windowOpened(QWidget *window);
    // The only window was closed and is hidden instead (setKeepLastWindow()).
    void lastWindowHidden(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Open
    {
        QPointer<QWidget> window; // null once the window has gone
        std::unique_ptr<WindowSession> session;
    };
    // The window has gone: its session ends as soon as no refresh runs.
    void release(WindowSession *session);
    void erase(WindowSession *session);
    // The active window of ours, else the shown one opened last; none while none is shown.
    QWidget *frontWindow() const;

    QNetworkAccessManager &m_network;
    AutomaticSetting &m_automatic;
    Setup m_setup;
    std::vector<Open> m_open; // in the order the windows were opened
    std::function<bool()> m_keepLastWindow;
    bool m_quitting = false;
};
