// Installing the launcher for the current user: the copy in the data folder,
// the uninstall entry and the two shortcuts. Main thread, before any window,
// with COM initialised in a single-threaded apartment.
#pragma once

#include <string>

namespace launcher {

// The uninstall entry, under HKEY_CURRENT_USER.
constexpr wchar_t uninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sylvaran";

// First run from elsewhere: copies the launcher into `home` (never read-only,
// whatever the download was), writes the
// uninstall entry and the shortcuts, starts the installed copy. Reports a
// failed copy (nothing else done) or a failed start in a message box. The
// caller then ends the process with 0, without a window.
void installSelf();

// Writes the uninstall entry's seven values again (silently on failure; a value
// that cannot be written does not stop the others).
void registerApp();

}  // namespace launcher
