// Uninstalling the launcher for the current user ("--uninstall"). Main thread,
// before any window.
#pragma once

namespace launcher {

// True when the first argument of the command line is exactly "--uninstall".
bool uninstallRequested();

// Asks, then removes the uninstall entry, the shortcuts and every version, and
// hands the removal of the executable (or of the whole data folder) to a
// delayed hidden command. Never opens a window. The caller then returns 0.
void uninstall();

}  // namespace launcher
