#pragma once

#include "display/traytext.h"

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class WatchList;

// The application's icon in the desktop's tray: a StatusNotifierItem on the session bus where
// the desktop has a watcher for them, the XEmbed tray otherwise, the menu bar on macOS (Qt picks).
// Its tooltip says what is watched and available now, and its icon carries a dot while
// something is. A left click asks for the window to be shown or hidden; its menu: "Fenster
// zeigen", "Jetzt aktualisieren", "Benachrichtigen" (the watch list's switch), "Beim Anmelden
// starten" (the autostart entry) and "Beenden".
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    // `dot`: the colour of the mark on the icon.
    TrayIcon(WatchList &watchList, const QColor &dot, QObject *parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a tray to show the icon in now.
    static bool available();

    // Shows what `summary` says; touches the icon only when its text or mark changes.
    void setSummary(const TraySummary &summary);
    QString toolTip() const;
    bool marked() const { return m_marked; }

    QMenu *menu() const { return m_menu.get(); }
    QSystemTrayIcon *icon() const { return m_icon.get(); }

    // The app icon, with the dot in `dot` when `marked`.
    static QIcon iconWith(bool marked, const QColor &dot);

Q_SIGNALS:
    void toggleRequested();  // a left click
    void showRequested();    // "Fenster zeigen"
    void refreshRequested(); // "Jetzt aktualisieren"
    void quitRequested();    // "Beenden"
    // The desktop's tray went away (its StatusNotifierWatcher left the session bus): whatever
    // is hidden in it can no longer be reached from there.
    void trayLost();

private:
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QAction *m_autoStart = nullptr;
    QIcon m_plainIcon;
    QIcon m_markedIcon;
    bool m_marked = false;
};
