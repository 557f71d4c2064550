// The files of an update server folder, and the rules the launcher applies
// when it reads them, so that the publisher writes and checks nothing else.
// Pure functions; none can fail otherwise than by its result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/version.h"

namespace publish {

// The launcher reads each text file whole and refuses one of 1,048,576 bytes
// or more; it refuses a launcher file of 67,108,864 bytes or more.
const std::uint64_t textLimit = 1048575;
const std::uint64_t launcherLimit = 67108863;

std::filesystem::path versionsListOf(const std::filesystem::path& server);   // versions.txt
std::filesystem::path serverFileOf(const std::filesystem::path& server);     // server.txt
std::filesystem::path launcherTextOf(const std::filesystem::path& server);   // launcher.txt
std::filesystem::path launcherFileOf(const std::filesystem::path& server);   // sylvaran-launcher.exe
std::filesystem::path contentsOf(const std::filesystem::path& server);       // files/
std::filesystem::path manifestsOf(const std::filesystem::path& server);      // versions/
std::filesystem::path manifestOf(const std::filesystem::path& server, const std::string& version);
std::filesystem::path notesOf(const std::filesystem::path& server, const std::string& version);

// True for 64 lowercase hexadecimal characters, the only digest form the
// launcher accepts.
bool isDigest(const std::string& text);

// True when a version text accepted by update::parseVersion is in its plain
// form: no number with a leading zero ("1.5.0", not "01.5.0"), so that one
// version never has two spellings that players would see as two rows.
bool isPlainVersion(const std::string& text);

// The plain form of a version text accepted by update::parseVersion.
std::string plainVersion(const std::string& text);

// True for a real calendar date written YYYY-MM-DD (the versions list accepts
// any 10 digits and dashes; the publisher writes only real dates).
bool isCalendarDate(const std::string& text);

// True when `text` is well-formed UTF-8 (no overlong form, no surrogate).
bool isUtf8(const std::string& text);

// The versions list text: one line "version date" per entry, in order.
std::string listText(const std::vector<update::Version>& versions);

// The version named by a "server.txt" text, read as the launcher reads it:
// line ends at the end removed, then one leading 'v'. False when that is not
// a version text.
bool serverVersionIn(const std::string& text, std::string& version);

// A whole count of bytes for messages, such as "1 048 575 octets".
std::string bytesText(std::uint64_t bytes);

// A count and its noun for messages: "0 version", "1 version", "2 versions".
std::string counted(std::uint64_t n, const std::string& one, const std::string& many);

}  // namespace publish
