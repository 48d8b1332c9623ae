#pragma once

#include "desktop/notifier.h"
#include "tracker/announcer.h"
#include "tracker/watchlist.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;
class Radar;

// The application's desktop notifications: the one watch list that every window's bell button
// edits, the one Announcer that every window's tracker reports to, and the one Notifier that
// shows its list of news as one notification, replaced as the list changes and withdrawn when
// it empties. The user has looked, and the list starts again, when one of the windows is
// activated or the user chooses or dismisses the notification. Choosing it brings the window
// whose refresh found the cells to the front, or the most recently opened window that is still
// open; "Im Shop öffnen" opens the product's page in the browser.
class Notifications : public QObject
{
    Q_OBJECT
public:
    explicit Notifications(QObject *parent = nullptr);

    WatchList &watchList() { return m_watchList; }
    Announcer &announcer() { return m_announcer; }

    // Follows the tracker's refreshes; `window` is the one it belongs to. Call before the
    // window's first refresh.
    void addWindow(QWidget *window, Radar &radar);

    // Raises and activates the window of `source`, or another open one; null picks another.
    // `activationToken`, when the notification server gave one, goes to the window system with
    // the activation.
    void activate(Radar *source, const QString &activationToken = QString());

private:
    void show(const NewlyAvailable &unseen);
    void windowActivated(QWindow *window);

    struct Window
    {
        QPointer<QWidget> window;
        QPointer<Radar> radar;
    };

    WatchList m_watchList;
    Announcer m_announcer;
    Notifier m_notifier;
    QList<Window> m_windows;
};
