#pragma once

#include "push/pushtarget.h"

#include <QString>

#include <vector>

// The configured push targets of the user, shared by the window, the tray and the command line:
// a JSON file of their own beside the user's settings, written atomically with mode 0600 (it
// holds topic URLs, tokens and passwords), read only when it is a regular file of at most
// SettingsFiles::maxBytes. {"targets": [{"url": "ntfys://…", "failures": false},
// {"command": ["/usr/sbin/sendmail", "-t"], "failures": true}]}.
namespace PushSettings {

// `push.json` in the folder of the user's settings file (SettingsFiles::paths().first()).
QString defaultPath();

// The targets in the file at `path`, in their order; none when it is missing, unfit or not
// valid (said once on stderr, without its contents). Entries that are no longer targets are
// skipped.
std::vector<PushTarget> load(const QString &path = defaultPath());

// Writes `targets` to `path` (mode 0600, atomically, the folder made when missing); false when
// it could not be written (said once on stderr).
bool save(const std::vector<PushTarget> &targets, const QString &path = defaultPath());

} // namespace PushSettings
