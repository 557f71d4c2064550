// What a line of the log says about the running launcher and its system, so
// that support knows which build on which Windows wrote it. Any thread, once
// the locations are computed.
#pragma once

#include <string>

#include "update/launcher_version.h"

namespace launcher {

// The running launcher's version: the file version in the version resource
// of the file it runs from (`startup.selfPath`, set by computeLocations).
// False when that file cannot be read or has no version resource. The log's
// lines and the self-update's check of an older launcher both read it here.
bool runningLauncherVersion(update::LauncherVersion& out);

// The same as text ("1.0.0.0"), or "?" when there is none.
std::string launcherVersion();

// Windows' version as the system itself gives it ("10.0.19045"), not the one
// that compatibility shims report; followed by " (Wine 8.0)" under Wine.
std::string windowsVersion();

}  // namespace launcher
