// The update server as the launcher reads it and the publisher writes it: the
// files' places relative to the server's base, the limits the launcher puts on
// them, the digest form, the reading of "server.txt" and "launcher.txt", and
// the names a version folder reserves for the launcher's record and the
// game's programs. With
// update::safePath (manifest.h) and update::namesDevice (device_names.h), the
// rules a manifest's paths obey. Pure functions, any thread; none can fail
// otherwise than by its result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace update {

// Places relative to the server's base URL (or folder), '/' separated.
extern const char versionsListPath[];  // the versions list
extern const char serverFilePath[];    // the version the game server runs
extern const char launcherTextPath[];  // the launcher's digest
extern const char launcherFilePath[];  // the launcher itself
extern const char contentsFolder[];    // every file's content, named by its digest
extern const char manifestsFolder[];   // the manifests and release notes of the versions
std::string manifestPath(const std::string& version);  // manifestsFolder/V.txt
std::string notesPath(const std::string& version);     // manifestsFolder/V.md
std::string contentPath(const std::string& digest);    // contentsFolder/DIGEST
std::string chunkIndexPath(const std::string& digest);  // contentsFolder/DIGEST.chunks

// A content of at least this many bytes has a chunk index beside it
// (update/chunk_index.h), with which a launcher holding an older copy of the
// file fetches only the chunks it lacks. Smaller ones are fetched whole.
constexpr std::uint64_t chunkIndexThreshold = 4 << 20;

// The launcher reads each text file whole (the versions list, "server.txt",
// "launcher.txt", release notes) and refuses one longer than textLimit bytes;
// a manifest, which lists every file of a version (several hundred thousand
// fit), longer than manifestLimit bytes; a launcher file longer than
// launcherLimit bytes.
constexpr std::uint64_t textLimit = 1048575;
constexpr std::uint64_t manifestLimit = 67108863;
constexpr std::uint64_t launcherLimit = 67108863;

// True for 64 lowercase hexadecimal characters, the only digest form.
bool isDigest(std::string_view text);

// The version a "server.txt" text names: line ends at its end removed, then
// one leading 'v'. Empty when what is left is not a version text.
std::string serverVersionIn(const std::string& text);

// The digest a "launcher.txt" text announces: its first 64 characters, when
// they are a digest; empty otherwise. Whatever follows them is ignored.
std::string launcherDigestIn(const std::string& text);

// The launcher's record of what it installed, at the top of a version folder.
extern const char recordName[];

// The game's programs at the top of a version folder: the one the launcher
// starts, and the one it starts instead when the player asks for a console.
// A build without the first cannot be started.
extern const char gameFileName[];         // "sylva.exe"
extern const char consoleGameFileName[];  // "sylva.console.exe"

// True when a manifest path names the record, in any letter case: such a
// file would overwrite it, so neither side accepts one.
bool isRecordName(std::string_view path);

// Windows compares file names ignoring the case of ASCII letters only, and so
// do both sides: these lower 'A' to 'Z' and leave every other byte.
constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string lowered(std::string text);

}  // namespace update
