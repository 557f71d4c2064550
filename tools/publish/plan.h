// What a writing command is about to change in a server folder, worked out in
// full before anything is written, so that --dry-run can show it and the
// writes can follow the order that keeps the folder consistent for a launcher
// reading it at any moment, and durable across a power cut: contents first,
// each flushed, then the files that name them, each flushed before the next
// file that names it, and removals last. Called from the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/json.h"

namespace publish {

struct Plan {
    struct Content {  // a copy of `source`, checked against its digest on the way
        std::string name;  // relative to the server folder: "files/" + digest, mostly
        std::string digest;
        std::uint64_t size = 0;
        std::filesystem::path source;
        std::string usedFor;  // a manifest path it serves, for messages
        bool repair = false;  // replaces a stored content that is damaged
        std::string file;     // the file it comes from: a build path, or the launcher given
    };
    struct Write {  // a whole file written
        std::string name;  // relative to the server folder, '/' separated
        std::string bytes;
    };
    struct Removal {
        std::string name;  // relative to the server folder, '/' separated
        std::uint64_t size = 0;
    };
    std::vector<std::string> folders;   // created when missing, in order
    std::vector<Removal> leftovers;     // temporary files of interrupted runs
    std::vector<Content> contents;
    std::vector<Write> writes;          // in this order, after the contents
    std::vector<Removal> removals;      // in this order, after the writes
};

// Temporary files left by killed runs, to be removed first.
void addLeftovers(const std::filesystem::path& server, Plan& plan);

// Carries out `plan` in `server`. On failure puts back every content and file it
// had written (removals are not put back), and `error` holds a French sentence.
bool apply(const std::filesystem::path& server, const Plan& plan, std::string& error);

// One French line per change, for --dry-run ("nouveau contenu files/...").
std::vector<std::string> describe(const Plan& plan);

// The changes as a JSON array of {"action", "path", "bytes"} objects (a
// content also has "file", where it comes from); the actions are
// "remove-leftover", "add-content", "repair-content", "write" and "remove".
JsonArray changesJson(const Plan& plan);

// The bytes of new and repaired contents.
std::uint64_t contentBytes(const Plan& plan);

}  // namespace publish
