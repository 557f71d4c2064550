// The files of an update server folder, at the places update/protocol.h
// gives them, and the checks the publisher adds to the launcher's rules.
// Pure functions; none can fail otherwise than by its result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/version.h"

namespace publish {

// The places of update/protocol.h inside a server folder, with the system's
// separator.
std::filesystem::path versionsListOf(const std::filesystem::path& server);   // versionsListPath
std::filesystem::path serverFileOf(const std::filesystem::path& server);     // serverFilePath
std::filesystem::path launcherTextOf(const std::filesystem::path& server);   // launcherTextPath
std::filesystem::path launcherFileOf(const std::filesystem::path& server);   // launcherFilePath
std::filesystem::path contentsOf(const std::filesystem::path& server);       // contentsFolder
std::filesystem::path manifestsOf(const std::filesystem::path& server);      // manifestsFolder
std::filesystem::path manifestOf(const std::filesystem::path& server, const std::string& version);
std::filesystem::path notesOf(const std::filesystem::path& server, const std::string& version);

// True for the names found in "files/" that are contents (a digest), or the
// temporary copy of one that an interrupted command left (digest + ".tmp").
bool isContentName(const std::string& name);

// True for a real calendar date written YYYY-MM-DD (the versions list accepts
// any 10 digits and dashes; the publisher writes only real dates).
bool isCalendarDate(const std::string& text);

// True when `text` is well-formed UTF-8 (no overlong form, no surrogate).
bool isUtf8(const std::string& text);

// The versions list text: one line "version date" per entry, in order.
std::string listText(const std::vector<update::Version>& versions);

// A whole count of bytes for messages, such as "1 048 575 octets".
std::string bytesText(std::uint64_t bytes);

// A count and its noun for messages: "0 version", "1 version", "2 versions".
std::string counted(std::uint64_t n, const std::string& one, const std::string& many);

}  // namespace publish
