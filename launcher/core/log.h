// "launcher.log" in the data folder: one line per event (start, catalogue
// loads, self-updates, plays, failures in full, uninstallation) for support.
// Each line starts with the local date and time. The file is kept under
// 1 MiB: the line that would take it past that first renames it to
// "launcher.log.1" (the one older file kept) and starts a new one.
//
// Any thread. The log has a lock of its own and never takes the shared state's
// (`shared.lock()`); callers must not hold that one either, since every line
// is a file write.
#pragma once

#include <string>

namespace launcher {

// Size bound of "launcher.log" in bytes.
constexpr unsigned long long logLimit = 1024 * 1024;

// Sends later lines to `folder` + "launcher.log" (`folder` ends with a
// backslash). Called at start-up before the first worker; until then lines
// are dropped. A folder that does not exist (yet) drops them silently.
void startLog(const std::wstring& folder);

// Appends one line: "YYYY-MM-DD HH:MM:SS.mmm  " + the event as `loggable`
// makes it, ending in "\r\n". Failures to write are ignored.
void logEvent(const std::string& event);

// The event as one line without secrets: line ends and other control
// characters become spaces; in every URL the user name and password
// ("user:pass@") are dropped and a query ("?token=...") is replaced by "?…";
// a text over 4,000 bytes is cut there (at a UTF-8 character boundary) and
// ends in "…".
std::string loggable(const std::string& event);

// `path` as a line of the log gives it (UTF-8): below the user's application
// data it starts with "%APPDATA%", elsewhere below the user's profile with
// "%USERPROFILE%", so that no line carries the Windows account name; other
// paths are given whole. A "\\?\" prefix is dropped.
std::string loggedPath(const std::wstring& path);

// The path of the log file, empty before `startLog`.
std::wstring logPath();

}  // namespace launcher
