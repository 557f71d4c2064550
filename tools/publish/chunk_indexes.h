// The chunk index the publisher writes beside every content of at least
// update::chunkIndexThreshold bytes ("files/" + digest + ".chunks",
// update/chunk_index.h): the content cut as the launcher cuts it, each chunk's
// SHA-256. Launchers of today patch a changed big file from its old bytes
// with it; older ones never ask for it. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/publish/plan.h"
#include "tools/publish/state.h"
#include "update/chunk_index.h"
#include "update/chunking.h"

namespace publish {

// True for a content that has an index.
bool wantsIndex(std::uint64_t size);

// True for a name of "files/" that is an index: a digest + ".chunks". Sets
// `digest` to its content's.
bool isIndexName(const std::string& name, std::string& digest);

// True for a path of the server folder that is an index ("files/" + a name
// isIndexName accepts).
bool isIndexPath(const std::string& name);

// Builds the index of a content fed to it in order. Memory: one chunk's bytes,
// and 12 bytes a chunk.
class ChunkIndexer {
public:
    void add(const char* data, std::size_t n);
    // The index of all that was fed; empty when SHA-256 is not available.
    std::string finish();

private:
    void endChunk();

    update::Chunker chunker_;
    std::string chunk_;  // the current chunk's bytes
    std::vector<update::Chunk> chunks_;
    std::uint64_t size_ = 0;
    bool failed_ = false;
};

// The chunk index of `file`, read whole; false with a French `error` when it
// cannot be read or hashed.
bool chunkIndexOf(const std::filesystem::path& file, std::string& index, std::string& error);

// True when `server` holds exactly `index` as the index of `digest`.
bool holdsIndex(const std::filesystem::path& server, const std::string& digest, const std::string& index);

// Plans the writing of `index` for the content `digest`, unless the server
// holds it already. Indexes go first among the plan's writes: after the
// contents, before the manifests that name those.
void planIndex(const std::filesystem::path& server, const std::string& digest, const std::string& index,
               Plan& plan);

// The contents that want an index among those the readable manifests of
// the folder name (digest -> size).
std::map<std::string, std::uint64_t> bigContentsOf(const ServerState& state);

// For each stored content (digest -> size) that wants an index and has none
// (with `check`, or a wrong one), reads it back and plans its index: a tree
// published before indexes existed gets them. False, with `error`, when a
// content cannot be read.
bool planMissingIndexes(const std::filesystem::path& server,
                        const std::map<std::string, std::uint64_t>& contents, bool check, Plan& plan,
                        std::string& error);

}  // namespace publish
