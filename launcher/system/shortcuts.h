// The Start-menu and desktop shortcuts to the installed launcher. Main thread,
// with COM initialised in a single-threaded apartment (for `shortcut`).
#pragma once

#include <string>

namespace launcher {

// The folder that `csidl` names (CSIDL_PROGRAMS, CSIDL_DESKTOPDIRECTORY,
// CSIDL_SYSTEM...), followed by a backslash; empty when the shell cannot give it.
std::wstring shellFolder(int csidl);

// shellFolder(CSIDL_PROGRAMS) + "Sylvaran.lnk", and
// shellFolder(CSIDL_DESKTOPDIRECTORY) + "Sylvaran.lnk"; empty when the folder is.
std::wstring startMenuLink();
std::wstring desktopLink();

// Creates or overwrites the shell link at `link`: target and icon the installed
// copy, working folder `home`, description "Lanceur de Sylvaran". Does nothing for
// an empty path; any failure leaves no link, or the previous one, silently.
void shortcut(const std::wstring& link);

}  // namespace launcher
