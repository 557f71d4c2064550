// Removing one installed version from the disk: its folder and all it holds.
#pragma once

#include <string>

namespace launcher {

// What became of the version's folder.
struct VersionRemoval {
    bool installed = false;   // it still holds an installation
    bool unfinished = false;  // it still holds an unfinished one
    bool leftOver = false;   // something of it is still there (the running game holds its files)
    bool gone() const { return !installed && !unfinished && !leftOver; }
};

// Deletes versionFolder(version) with all it holds, a link inside it removed
// as a link and never followed, then writes the removal's line to the log.
// Any thread; takes no lock (the caller asks the player first and shows the
// outcome).
VersionRemoval removeVersion(const std::string& version);

}  // namespace launcher
