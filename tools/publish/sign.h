// The signing commands: a new key, and a whole folder signed again. Called
// from the main thread only; each returns the exit code (0, or 1 after French
// sentences on stderr).
#pragma once

#include <filesystem>
#include <string>

namespace publish {

// sylvaran-publish key new --out FILE: writes a new private key (owner-only
// permissions, never over an existing file) and prints the public key.
int newKey(const std::filesystem::path& out);

// sylvaran-publish sign: signs every signable file of the folder again with a
// new sequence and expiry (of the versions it lists: no other is ever fetched),
// under the folder's lock (waiting at most `waitSeconds` for it). Refuses,
// changing nothing, when a file no longer matches its signature by this same key.
int signServer(const std::filesystem::path& server, const std::string& keyFile,
               const std::string& days, unsigned waitSeconds = 60);

}  // namespace publish
