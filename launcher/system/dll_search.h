// Where the launcher may load DLLs from. The first run starts from the user's
// download folder, where a planted DLL named like one we use (winhttp.dll,
// bcrypt.dll, msimg32.dll) or like one the system's DLLs load by name
// (msimg32.dll for a themed message box, crypt32.dll for WinHTTP) must never be
// loaded. The build delay-loads every DLL that is not one of the system's known
// DLLs, and a delay-load hook loads each by its full path in the system folder.
#pragma once

#include <windows.h>

namespace launcher {

// The DLLs that the system's DLLs used by the launcher load by name, which the
// search restriction does not cover everywhere (under Wine it does not; on
// Windows 7 without its update nothing but the current folder can be dropped).
constexpr const char* systemDllsLoadedByName[] = {"bcrypt.dll", "msimg32.dll", "uxtheme.dll", "crypt32.dll"};

// Loads the DLL `name` by its full path in the system folder; null when that
// fails (nothing else is tried). Any thread.
HMODULE loadSystemDll(const char* name);

// Restricts the DLL search of this process to the system folder, then loads
// systemDllsLoadedByName from there. Call it first thing in the entry function,
// before any message box or request. Window thread. Never fails visibly; on a
// Windows 7 without the update that brought SetDefaultDllDirectories it can
// only drop the current folder from the search.
void restrictDllSearch();

}  // namespace launcher
