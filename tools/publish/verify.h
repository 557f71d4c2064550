// The commands that read a whole server folder: verify checks it as the
// launcher would read it, clean removes the contents nothing refers to.
// Called from the main thread.
#pragma once

#include <filesystem>
#include <string>

namespace publish {

// Checks that every list and manifest reads, every content a listed manifest
// names exists with its size and digest, and the launcher file matches its
// digest. Prints one French line per fault on stdout and returns 1 when there
// is any; otherwise prints a summary and returns 0. Changes nothing. The
// signatures are checked with `publicKeys` and `keyFile` (see checkSignatures).
int verifyServer(const std::filesystem::path& server, const std::string& publicKeys = std::string(),
                 const std::string& keyFile = std::string());

// Removes from "files/" every content (a file named by a digest, or a
// temporary one left by an interrupted copy) that no manifest of "versions/"
// names, listed or not. Refuses, removing nothing, when "versions.txt" or any
// manifest cannot be read. Returns 0 on success, 1 on failure (one French
// sentence on stderr).
int cleanServer(const std::filesystem::path& server);

}  // namespace publish
