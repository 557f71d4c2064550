// One installed launcher per user: two of them would update the same version
// at once and overwrite each other's record. The running one holds a named
// mutex of the user's (system/single_instance.h shows its window to a second
// start).
#pragma once

#include <string>

namespace launcher {

// "Local\Sylvaran-launcher-" + the user's SID; empty when the SID cannot be read.
std::wstring launcherMutexName();

// Creates the mutex `name` (launcherMutexName()) and holds it until the process
// ends or releaseLauncher(). False when it exists already: another launcher of
// this user holds it. True otherwise, also for an empty name or a mutex that
// cannot be made (the launcher then runs as it would alone). Window thread,
// before the first worker.
bool claimLauncher(const std::wstring& name);

// Lets the mutex go, so that a launcher started now (the new copy of a
// self-update, while this one closes) can take it. True when it was held.
// Called by the one worker that self-updates.
bool releaseLauncher();

}  // namespace launcher
