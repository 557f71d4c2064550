// The chunk index the publisher writes beside every content of at least
// update::chunkIndexThreshold bytes ("files/" + digest + ".chunks",
// update/chunk_index.h): the content cut as the launcher cuts it, each chunk's
// SHA-256. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/chunk_index.h"
#include "update/chunking.h"

namespace publish {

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

}  // namespace publish
