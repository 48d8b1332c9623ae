#pragma once

#include <QIcon>
#include <QList>

// The application's own icon for the window and the taskbar: data/appicon.svg (also installed
// into the icon theme), built into the program as a Qt resource.
namespace AppIcon {

// The sizes rendered into icon(), in pixels: what title bars, taskbars and switchers ask for.
QList<int> sizes();
// The icon, rendered once per call at each of sizes(); null if the resource is missing.
QIcon icon();

} // namespace AppIcon
