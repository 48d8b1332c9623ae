#pragma once

#include <QString>

// The token with which a launcher or a notification server lets the window that the user asked
// for come to the front. Qt's Wayland support reads it from the environment when a window asks
// to be activated, and clears it then.
namespace ActivationToken {

// Longer tokens come from no real launcher or server and are dropped.
inline constexpr qsizetype maxLength = 1024;

// Sets XDG_ACTIVATION_TOKEN for the activation that follows; an empty or over-long token, or
// the value already set, changes nothing.
void handOver(const QString &token);

} // namespace ActivationToken
