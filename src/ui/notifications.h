#pragma once

#include "alerts/alerts.h"
#include "push/pushdelivery.h"

#include <QList>
#include <QObject>
#include <QPointer>

class NotificationSink;
class PushSink;
class QWidget;
class QWindow;
class Radar;

// The application's alerts with its windows: the one watch list that every window's bell button
// edits and the one Announcer that every window's tracker reports to (Alerts), whose news go to
// one desktop notification (NotificationSink) offering the shop of the window that found them.
// The user has looked, and the list starts again, when one of the windows is activated or the
// user chooses or dismisses the notification. Choosing it brings the window whose refresh found
// the cells to the front, or the most recently opened window that is still open; "Im Shop
// öffnen" opens the product's page in the browser. The same news go to the user's push targets
// (PushSink, through the one PushDelivery of the process), once per cell across processes.
class Notifications : public QObject
{
    Q_OBJECT
public:
    explicit Notifications(QObject *parent = nullptr);

    Alerts &alerts() { return m_alerts; }
    WatchList &watchList() { return m_alerts.watchList(); }
    Announcer &announcer() { return m_alerts.announcer(); }

    // Where the pushes go out: its results, and "Test senden", for the window's settings.
    PushDelivery &pushDelivery() { return m_pushDelivery; }
    // The alerts' sink that pushes them (settle() before a check or an end).
    PushSink &pushSink() { return *m_push; }

    // Follows the tracker's refreshes (the alerts and the pushes); `window` is the one it
    // belongs to. Call before the window's first refresh.
    void addWindow(QWidget *window, Radar &radar);

    // Raises and activates the window of `source`, or another open one; null picks another.
    // `activationToken`, when the notification server gave one, goes to the window system with
    // the activation.
    void activate(Radar *source, const QString &activationToken = QString());

private:
    // The product's page in the shop of `source`, else of any window still open.
    QUrl shopPage(const Radar *source) const;
    void windowActivated(QWindow *window);

    struct Window
    {
        QPointer<QWidget> window;
        QPointer<Radar> radar;
    };

    // Before the alerts: their push sink sends through it.
    PushDelivery m_pushDelivery;
    Alerts m_alerts;
    PushSink *m_push = nullptr; // owned by m_alerts
    QList<Window> m_windows;
};
