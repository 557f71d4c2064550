// The places of the files of an update server folder, as update/protocol.h
// names them, and the publisher's own files beside them. Pure functions; none
// can fail otherwise than by its result.
#pragma once

#include <filesystem>
#include <string>

namespace publish {

// A place inside a server folder given '/' separated (such as
// "versions/1.5.0.txt"), with the system's separator, as every path the
// publisher prints has it.
std::filesystem::path placeOf(const std::filesystem::path& server, const std::string& relative);

// The places of update/protocol.h inside a server folder, with the system's
// separator.
std::filesystem::path versionsListOf(const std::filesystem::path& server);   // versionsListPath
std::filesystem::path serverFileOf(const std::filesystem::path& server);     // serverFilePath
std::filesystem::path launcherTextOf(const std::filesystem::path& server);   // launcherTextPath
std::filesystem::path launcherFileOf(const std::filesystem::path& server);   // launcherFilePath
std::filesystem::path contentsOf(const std::filesystem::path& server);       // contentsFolder
std::filesystem::path manifestsOf(const std::filesystem::path& server);      // manifestsFolder
// The publisher's own files in a server folder, which the launcher never asks
// for and which need not be served: the lock of the writing commands and the
// record of when contents stopped being used.
extern const char ownFolder[];   // ".sylvaran-publish"
extern const char lockPath[];    // ownFolder/lock
extern const char recordPath[];  // ownFolder/unused.txt
std::filesystem::path ownFolderOf(const std::filesystem::path& server);

std::filesystem::path manifestOf(const std::filesystem::path& server, const std::string& version);
std::filesystem::path notesOf(const std::filesystem::path& server, const std::string& version);

// True for the names found in "files/" that are contents (a digest), or the
// temporary copy of one that an interrupted command left (digest + ".tmp").
bool isContentName(const std::string& name);

}  // namespace publish
