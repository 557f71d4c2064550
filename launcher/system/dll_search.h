// Where the launcher may load DLLs from. The first run starts from the user's
// download folder, where a planted DLL named like one we use (winhttp.dll,
// bcrypt.dll, msimg32.dll) must never be loaded. The build delay-loads every DLL
// that is not one of the system's known DLLs, so nothing of ours is loaded by
// name before this runs.
#pragma once

namespace launcher {

// Restricts the DLL search of this process to the system folder. Call it first
// thing in the entry function, before any other Windows call. Window thread.
// Never fails visibly; on a Windows 7 without the update that brought
// SetDefaultDllDirectories it can only drop the current folder from the search.
void restrictDllSearch();

}  // namespace launcher
