// The commands that change a server folder. Each checks all of its input
// first, then changes the folder in the order that keeps it consistent for a
// launcher reading it at any moment: the publishing commands write contents,
// then manifest and notes, then the versions list, "server.txt" and the
// launcher's digest last, and on a failure put back what they had written;
// clean removes only what no manifest names. On failure a command prints one
// French sentence on stderr (publish::fail) and returns 1; on success it
// prints a summary on stdout and returns 0. Called from the main thread.
#pragma once

#include <filesystem>
#include <string>

namespace publish {

struct VersionOptions {
    std::filesystem::path server;
    std::string version;           // such as 1.4.12
    std::string date;              // YYYY-MM-DD; empty for today
    std::filesystem::path notes;   // empty for none (notes already published stay)
    std::string number;            // the manifest's number, decimal; empty for 0
    std::filesystem::path build;   // the build folder
    std::string key;               // the signing key file; empty for SYLVARAN_SIGNING_KEY or none
    std::string days;              // how long the signatures last; empty for 30 days
};

// Publishes a version, or publishes it again in place of the one listed.
int publishVersion(const VersionOptions& options);

// Writes "server.txt": the version the game server runs, which must be listed.
// `key` and `days` sign as for publishVersion.
int setServerVersion(const std::filesystem::path& server, const std::string& version,
                     const std::string& key = std::string(), const std::string& days = std::string());

// Writes "sylvaran-launcher.exe", then "launcher.txt" with its digest.
// Signed, "launcher.txt"'s signature carries the file's version resource.
int publishLauncher(const std::filesystem::path& server, const std::filesystem::path& file,
                    const std::string& key = std::string(), const std::string& days = std::string());

// Removes from "files/" every content (a file named by a digest, or a
// temporary one left by an interrupted copy) that no manifest of "versions/"
// names, listed or not. Refuses, removing nothing, when the versions list or
// any manifest cannot be read.
int cleanServer(const std::filesystem::path& server);

}  // namespace publish
