// The walk of a build folder: every file below it, with the path the manifest
// will give it. Called from the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace publish {

// One file of a build folder: its manifest path ('/' separated, relative to the
// folder), where it is on disk, and its size as listed.
struct BuildFile {
    std::string path;
    std::filesystem::path source;
    std::uint64_t size = 0;
};

// Lists every regular file below `folder`, recursively, in ascending byte
// order of the manifest paths. It refuses, with one French sentence in
// `error`, what the launcher would refuse or could not place: a path that
// update::safePath refuses, one that names a device (update::namesDevice) or
// the launcher's record (update::isRecordName), two paths equal but for letter
// case, a size of 10^12 bytes or more; and what cannot be published
// faithfully: a symbolic link (never followed), a special file, a folder that
// cannot be read.
bool listBuild(const std::filesystem::path& folder, std::vector<BuildFile>& out,
               std::string& error);

}  // namespace publish
