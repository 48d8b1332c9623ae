#pragma once

#include "desktop/singleinstance.h"
#include "desktop/trayicon.h"
#include "desktop/trayprobe.h"
#include "display/traytext.h"
#include "model/settingskeys.h"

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
//
// The icon is made once the desktop's tray has answered (TrayProbe), so that a tray that does not
// answer never holds up the windows; windows hidden for a tray (a start at login) come out when
// there turns out to be none.
class AbholscoutTray : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *noticeShownKey = SettingsKeys::trayNoticeShown;

    AbholscoutTray(AbholscoutWindows &windows, Notifications &notifications,
                   QObject *parent = nullptr);
    ~AbholscoutTray() override;

    // The icon; none before the desktop's tray has answered, nor where it never does.
    TrayIcon *icon() { return m_icon.get(); }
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
    // Makes the icon where the tray answered; shows hidden windows where there is no tray.
    void trayAnswered();
    void follow(QWidget *window);
    void scheduleUpdate();
    void update();
    void windowHidden();

    AbholscoutWindows &m_windows;
    TrayProbe m_probe;
    std::unique_ptr<TrayIcon> m_icon;
    Notifications &m_notifications;
    TraySummary m_summary;
    QTimer m_update;            // coalesces the writes of one refresh into one look at the trackers
    bool m_noticeShown = false; // the notice of windowHidden(), in this process
};
