// One installed launcher per user: a second start of the installed copy finds
// the mutex of launcher_lock.h held, brings the running window to the front
// and ends.
#pragma once

#include <string>

namespace launcher {

// The class of the launcher's window, by which another start finds it.
constexpr wchar_t windowClass[] = L"sylvaran_launcher";

// Brings to the front, restored if it was minimised, the visible launcher
// window of another process that runs this same executable; waits about five
// seconds for it to show (it may still be starting). False when none showed.
bool showRunningLauncher();

}  // namespace launcher
