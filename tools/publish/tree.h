// The walk of a build folder: every file below it, with the path the manifest
// will give it, and the rules a set of manifest paths must follow for the
// launcher to install them. Called from the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "update/manifest.h"

namespace publish {

// One file of a build folder: its manifest path ('/' separated, relative to the
// folder), where it is on disk, and its size as listed.
struct BuildFile {
    std::string path;
    std::filesystem::path source;
    std::uint64_t size = 0;
};

// Lists every regular file below `folder`, recursively, in ascending byte
// order of the manifest paths. `folder` itself may be a symbolic link to a
// folder; links below it are never followed. Every file the launcher would
// refuse or could not place (see pathFaults) and every link or special file
// adds one French sentence to `faults`, naming the path and the reason; the
// walk goes on, so that one run shows them all. False, with one sentence in
// `error`, only when the folder cannot be walked.
bool listBuild(const std::filesystem::path& folder, std::vector<BuildFile>& out,
               std::vector<std::string>& faults, std::string& error);

// The reasons the launcher would refuse `path` as a manifest entry or could not
// write it on Windows: a path that update::safePath refuses, a component naming
// a device (update::namesDevice), the launcher's record as the top component,
// file or folder (update::isRecordName). One sentence per reason, naming the
// path; empty when it is fine.
std::vector<std::string> pathFaults(const std::string& path);

// The pairs of paths of `files` that Windows would take for one: equal but for
// letter case, or one equal but for case to a folder of the other (`Data` and
// `data/x`). One sentence per pair, naming both.
std::vector<std::string> caseClashes(const std::map<std::string, update::File>& files);

}  // namespace publish
