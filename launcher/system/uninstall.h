// Uninstalling the launcher for the current user ("--uninstall"). Main thread,
// before any window.
#pragma once

#include <string>

namespace launcher {

// True when the first argument of `commandLine` (split as CommandLineToArgvW
// does) is exactly "--uninstall", letter case significant. The other form reads
// the process's own command line.
bool uninstallRequested(const wchar_t* commandLine);
bool uninstallRequested();

// The environment variable through which the removal command gets its path, so
// that no character of the path (a '%', a '&') can change what cmd.exe does.
constexpr wchar_t removalVariable[] = L"SYLVARAN_REMOVE";

// The delayed removal command, for a cmd.exe that runs no AutoRun command and
// no delayed expansion (/d /v:off): about two seconds of ping, then either
// rmdir /s /q of the whole data folder (`everything`) or del /q of the installed
// executable, naming its target only as "%SYLVARAN_REMOVE%".
std::wstring removalCommand(bool everything);

// Sets `removalVariable` in this process's environment to the target (`home`
// without its trailing backslash, or `installedExe`) and starts the system's
// cmd.exe, hidden, with `removalCommand`; the interpreter inherits the variable.
// The caller ends right after, so that its executable is free when the command
// acts. False when it could not be started.
bool startRemoval(bool everything);

// How long the uninstallation waits for an open launcher to close, in milliseconds.
constexpr unsigned launcherCloseWait = 10000;

// The sentence of the box shown when the open launcher did not close.
constexpr wchar_t launcherStillOpen[] =
    L"Désinstallation impossible : le lanceur est encore ouvert et rien n'a été supprimé. "
    L"Ferme-le, puis réessaie.";

// Asks; then takes the one-launcher lock, asking an open launcher to close and
// waiting for it (at most `launcherCloseWait`), since it would go on writing
// into "versions" while they are removed. If it is still open, says so in a
// box and removes nothing. Otherwise removes the uninstall entry, the
// shortcuts and every version, and hands the removal of the executable (or of
// the whole data folder) to the delayed hidden command, holding the lock until
// the process ends. Never opens a window. The caller then returns 0.
void uninstall();

}  // namespace launcher
