// Where the launcher keeps its files. Every folder value ends with a
// backslash. Any thread, once `computeLocations` has run.
#pragma once

#include <string>

namespace launcher {

// The full path of the running executable, however long; empty when Windows
// cannot give it. Any thread.
std::wstring modulePath();

// Sets `selfPath`, `exeFolder` and `home` of `startup` (start-up only, window
// thread). Creates nothing. `home` is APPDATA + "\.sylvaran\", or `exeFolder` +
// ".sylvaran\" when APPDATA is missing, empty or too long (then `exeFolder`
// itself when that is already a ".sylvaran\" folder: the copy installed there
// is the installed one).
void computeLocations();

// home + "versions\" + version + "\".
std::wstring versionFolder(const std::string& version);

// The list of the paths that a run which has not completed may have changed,
// at the top of a version folder beside the record. Its name holds '~', which
// no manifest path may hold. While it is there, the folder is unfinished.
extern const wchar_t pendingName[];

// True when folder + pendingName exists: a run changed the folder and did not
// complete.
bool unfinishedIn(const std::wstring& folder);

// True when both folder + "installed.txt" and folder + "sylva.exe" (the
// names of update/protocol.h) exist (whatever kind of entry they are) and the
// folder is not unfinished.
bool installedIn(const std::wstring& folder);

// home + "sylvaran-launcher.exe".
std::wstring installedExe();

// True when this process is the installed copy (`selfPath` equals
// `installedExe`, letter case ignored).
bool isInstalledCopy();

// folder + path, with every '/' turned into '\'.
std::wstring localPath(const std::wstring& folder, const std::string& path);

// The same path in the "\\?\" form, which the file functions take beyond
// MAX_PATH: made absolute first (relative parts, '/' and "." or ".." resolved
// by GetFullPathNameW), a drive path gets "\\?\", a network path
// "\\?\UNC\"; a path already in that form, or a device path ("\\.\"), is
// kept. A trailing backslash stays. Only for file functions: a program started
// or a current folder takes the ordinary form.
std::wstring extendedPath(const std::wstring& path);

}  // namespace launcher
