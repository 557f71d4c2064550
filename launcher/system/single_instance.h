// One installed launcher per user: two of them would update the same version
// at once and overwrite each other's record. The running one holds a named
// mutex of the user's; a second start brings its window to the front and ends.
#pragma once

#include <string>

namespace launcher {

// "Local\Sylvaran-launcher-" + the user's SID; empty when the SID cannot be read.
std::wstring launcherMutexName();

// Takes the mutex for this process until it ends or releaseLauncher(). False
// when another launcher of this user holds it; true otherwise, also when it
// cannot be made at all (the launcher then runs as it would alone). Window
// thread, before the first worker.
bool claimLauncher();

// Lets the mutex go, so that a launcher started now (the new copy of a
// self-update, while this one closes) can take it. Does nothing when it is not
// held. Called by the one worker that self-updates.
void releaseLauncher();

// Brings the window of the launcher that holds the mutex to the front, restored
// if it was minimised; waits about five seconds for it to show (it may still be
// starting). False when none showed.
bool showRunningLauncher();

}  // namespace launcher
