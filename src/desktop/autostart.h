#pragma once

#include <QString>

// Starting at login: an entry in the user's XDG autostart folder,
// $XDG_CONFIG_HOME/autostart/com.abholscout.Abholscout.desktop, that runs
// "abholscout --background". On macOS the app is a login item instead.
namespace AutoStart {

// Whether this platform can start the app at login.
bool supported();
// The entry's file (XDG systems); empty elsewhere.
QString entryPath();
// Whether the app starts at login: the entry exists and the desktop has not switched it off
// (Hidden=true, or X-GNOME-Autostart-enabled=false, as session settings write it).
bool enabled();
// Writes (atomically) or removes the entry; false when that failed, and nothing changed.
bool setEnabled(bool enabled);
// The entry's text.
QString entryText();

} // namespace AutoStart
