// What a line of the log says about the running launcher and its system, so
// that support knows which build on which Windows wrote it. Any thread, once
// `startup.instance` is set.
#pragma once

#include <string>

namespace launcher {

// The file version of the launcher's own version resource ("1.0.0.0"), or "?"
// when the module has none.
std::string launcherVersion();

// Windows' version as the system itself gives it ("10.0.19045"), not the one
// that compatibility shims report; followed by " (Wine 8.0)" under Wine.
std::string windowsVersion();

}  // namespace launcher
