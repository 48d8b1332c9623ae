#pragma once

#include "desktop/singleinstance.h"
#include "desktop/trayicon.h"
#include "display/traytext.h"

#include <QObject>
#include <QTimer>

#include <memory>

class AbholscoutWindows;
class Notifications;
class QWidget;

// The application in the tray: the tray icon follows the trackers of all windows, shown or
// hidden; a left click shows or hides the windows; while a tray exists the last window closes
// into it (the first time with a notice), and "Beenden" ends the app in order. A later start
// of the app (SingleInstance) brings the windows back through activate().
class AbholscoutTray : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *noticeShownKey = "tray/backgroundNoticeShown";

    AbholscoutTray(AbholscoutWindows &windows, Notifications &notifications,
                   QObject *parent = nullptr);
    ~AbholscoutTray() override;

    TrayIcon &icon() { return *m_icon; }
    // What the icon shows now.
    const TraySummary &summary() const { return m_summary; }

    // Shows every window (a hidden one shown, a minimised one restored), the last one raised
    // and activated with `activationToken` where the platform gives one; opens one if none.
    void activate(const QString &activationToken = QString());
    // Hides the windows when one is shown, else shows them as activate() does.
    void toggle();
    // Asks every window's tracker for a refresh, as its button would.
    void refreshAll();

private:
    void follow(QWidget *window);
    void scheduleUpdate();
    void update();
    void windowHidden();

    AbholscoutWindows &m_windows;
    std::unique_ptr<TrayIcon> m_icon;
    Notifications &m_notifications;
    TraySummary m_summary;
    QTimer m_update;            // coalesces the writes of one refresh into one look at the trackers
    bool m_noticeShown = false; // the notice of windowHidden(), in this process
};
