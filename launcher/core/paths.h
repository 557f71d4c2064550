// Where the launcher keeps its files, and the server base URL. Every folder
// value ends with a backslash. Any thread, once `computeLocations` has run.
#pragma once

#include <string>

namespace launcher {

// Sets `selfPath`, `exeFolder` and `home` of `startup` (start-up only, window
// thread). Creates nothing. `home` is APPDATA + "\.sylvaran\", or `exeFolder` +
// ".sylvaran\" when APPDATA is missing, empty or too long (then `exeFolder`
// itself when that is already a ".sylvaran\" folder: the copy installed there
// is the installed one).
void computeLocations();

// home + "versions\" + version + "\".
std::wstring versionFolder(const std::string& version);

// True when both folder + "installed.txt" and folder + "sylva.exe" exist
// (whatever kind of entry they are).
bool installedIn(const std::wstring& folder);

// home + "sylvaran-launcher.exe".
std::wstring installedExe();

// folder + path, with every '/' turned into '\'.
std::wstring localPath(const std::wstring& folder, const std::string& path);

// The server base URL, always ending with '/': the first "url=" line of
// home + "launcher.cfg", then of exeFolder + "launcher.cfg", else the build's
// default. Both files are read anew on every call.
std::string baseUrl();

// Deletes the file or folder at `path` (no trailing backslash) with all it
// holds, permanently and without any dialog. Success is not reported.
void deleteTree(const std::wstring& path);

}  // namespace launcher
