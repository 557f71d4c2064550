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
