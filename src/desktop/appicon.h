#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

// The application's own icon for the window and the taskbar: data/appicon.svg (also installed
// into the icon theme), built into the program as a Qt resource.
namespace AppIcon {

// The sizes rendered into icon(), in pixels: what title bars, taskbars and switchers ask for.
QList<int> sizes();
// The icon, rendered once per call at each of sizes(); null if the resource is missing.
QIcon icon();

// The icon for a desktop notification, as a notification server can find it.
struct NotificationIcon
{
    QString name; // the icon name when the icon theme has it, else the file's file:// address
    QString file; // the file:// address of our own PNG; empty when none was found
};
// The PNG of the app's own icon that a notification shows (128 pixels).
QString notificationPngName();
// Looks for our PNG in the hicolor theme of `dataDirs` (the theme has it: every icon theme
// falls back to hicolor), then where an installation puts it relative to `binaryDir`
// (../share/icons/hicolor), then next to the built binary in `binaryDir`.
NotificationIcon notificationIcon(const QString &binaryDir, const QStringList &dataDirs);
// The same for this process: the program's folder and the XDG data folders.
NotificationIcon notificationIcon();

} // namespace AppIcon
