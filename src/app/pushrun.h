#pragma once

#include "app/commandline.h"

// `abholscout --push-add`, `--push-add-command`, `--push-list`, `--push-remove` and
// `--push-test`: the push targets in their settings file (push/pushsettings.h), edited or tried
// without a window, a display or a request to the shop. Targets are shown by their kind and
// PushTarget::displayName() only, never with a password, a token or a whole topic.
namespace PushCli {

// Exit statuses; usage errors of the arguments end the program before.
inline constexpr int done = 0;               // edited, listed; or every test arrived
inline constexpr int notDelivered = 1;       // --push-test: a test did not arrive
inline constexpr int usageError = 2;         // --push-remove: no target of that number
inline constexpr int noTargets = 3;          // --push-test: none configured
inline constexpr int notWritten = 5;         // standard output could not be written
inline constexpr int settingsNotWritten = 6; // the targets' file could not be written

// Whether `mode` is one of these.
bool handles(CommandLine::Mode mode);

// Runs the mode of `options` on the settings file of PushSettings::defaultPath(). Returns the
// exit status.
int run(int argc, char **argv, const CommandLine &options);

} // namespace PushCli
