// The commands that write a server folder. Each checks all of its input
// first, then takes the folder's lock (one writing command at a time), reads
// the folder, works out every change (a Plan) and makes them in the order that
// keeps the folder consistent for a launcher reading it at any moment. With
// --dry-run it prints the changes instead and changes nothing. On any failure
// it puts back what it had written, prints French sentences on stderr and
// returns 1; on success it prints a summary on stdout and returns 0. Every
// run first removes the temporary files of interrupted runs. In a signed
// folder every file it writes gets its signature right after it (see
// signer.h). Called from the main thread.
#pragma once

#include <filesystem>
#include <string>

#include "update/version.h"

namespace publish {

// What every writing command takes.
struct WriteOptions {
    std::filesystem::path server;
    bool dryRun = false;
    unsigned waitSeconds = 60;  // for the lock
    std::string key;            // the signing key file; empty for SYLVARAN_SIGNING_KEY or none
    std::string days;           // how long the signatures last; empty for 30 days
};

struct VersionOptions {
    WriteOptions write;
    std::string version;           // such as 1.4.12
    std::string date;              // YYYY-MM-DD; empty: kept when republished, else today
    std::filesystem::path notes;   // empty: kept when republished, else none
    std::string number;            // the manifest's number; empty: kept, else 0
    std::filesystem::path build;   // the build folder
    bool check = false;            // hash every stored content the build shares
    bool allowNoGame = false;      // publish a build without sylva.exe at its top
};

// Checks the values of the options that have a form of their own: the
// version text (one plain form), the date (a real one) and the number. False
// with one French sentence otherwise; `version` is then unspecified.
bool checkVersionValues(const VersionOptions& options, update::Version& version, std::string& error);

// Publishes a version, or publishes it again in place of the one listed.
int publishVersion(const VersionOptions& options);

// Writes "server.txt": the version the game server runs, which must be listed.
// Signed, it is signed as the other files are.
int setServerVersion(const WriteOptions& options, const std::string& version);

// Writes "sylvaran-launcher.exe", then "launcher.txt" with its digest.
// Signed, "launcher.txt"'s signature carries the file's version resource.
int publishLauncher(const WriteOptions& options, const std::filesystem::path& file);

// Removes a version from "versions.txt" (never the game server's); its
// manifest, notes and contents stay for clean to judge.
int unpublishVersion(const WriteOptions& options, const std::string& version);

// Removes the contents that no manifest uses any more, except those a listed
// manifest used less than `keepDays` days ago, and the manifests and notes of
// versions unpublished that long ago.
int cleanServer(const WriteOptions& options, unsigned keepDays);

}  // namespace publish
