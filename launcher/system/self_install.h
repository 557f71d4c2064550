// Installing the launcher for the current user: the copy in the data folder,
// the uninstall entry and the two shortcuts. Main thread, before any window,
// with COM initialised in a single-threaded apartment.
#pragma once

#include <string>

namespace launcher {

// True when this process is the installed copy (`selfPath` equals
// `installedExe`, letter case ignored).
bool isInstalledCopy();

// First run from elsewhere: copies the launcher into `home`, writes the
// uninstall entry and the shortcuts, starts the installed copy. Reports a
// failure in a message box. The caller then ends the process with 0.
void installSelf();

// Writes the uninstall entry's seven values again (silently on failure).
void registerApp();

}  // namespace launcher
