// The commands that show what a server folder publishes, changing nothing:
// list (every listed version with its size) and diff (what a player who has
// one version downloads to get another). Each prints on stdout and returns 0,
// or prints one French sentence on stderr and returns 1. Called from the main
// thread.
#pragma once

#include <filesystem>
#include <string>

namespace publish {

// The listed versions, newest first, with date, file count and total bytes,
// then the game server's version and the launcher's digest.
int listServer(const std::filesystem::path& server);

// The bytes of `to`'s files whose content `from` does not hold (what the
// player downloads), and the paths added, changed and removed. Both versions
// need a readable manifest.
int diffVersions(const std::filesystem::path& server, const std::string& from,
                 const std::string& to);

}  // namespace publish
