// One installed launcher per user: two of them would update the same version
// at once and overwrite each other's record. The running one holds a named
// mutex of the user's; a second start brings its window to the front and ends.
#pragma once

#include <string>

namespace launcher {

// The class of the launcher's window, by which another start finds it.
constexpr wchar_t windowClass[] = L"sylvaran_launcher";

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

// Brings to the front, restored if it was minimised, the visible launcher
// window of another process that runs this same executable; waits about five
// seconds for it to show (it may still be starting). False when none showed.
bool showRunningLauncher();

// What claimLauncherClosingOthers came to.
enum class Takeover {
    claimed,       // no other launcher held the lock; this process holds it now
    closedFirst,   // another one held it and closed when asked; this process holds it now
    stillRunning,  // another one still holds it after the wait
};

// Claims the lock `name` as claimLauncher does. While another process holds
// it, asks the visible launcher window of a process that runs `image` to
// close, as its close button does (a launcher then ends whatever it is doing),
// and polls for the lock, at most `limit` milliseconds. Main thread of a
// process without a launcher window of its own (the uninstallation).
Takeover claimLauncherClosingOthers(const std::wstring& name, const std::wstring& image, unsigned limit);

}  // namespace launcher
