// The commands that write a server folder. Each checks all of its input
// first, then writes in the order that keeps the folder consistent for a
// launcher reading it at any moment: contents, then manifest and notes, then
// "versions.txt", "server.txt" and "launcher.txt" last. On any failure it
// puts back what it had written, prints one French sentence on stderr and
// returns 1; on success it prints a summary on stdout and returns 0.
// Called from the main thread.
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

// Prints one French sentence on stderr (the common way every command fails).
int fail(const std::string& sentence);

}  // namespace publish
