#include "tools/publish/chunk_indexes.h"

#include "tools/publish/hash.h"

namespace publish {

void ChunkIndexer::add(const char* data, std::size_t n) {
    auto bytes = reinterpret_cast<const unsigned char*>(data);
    size_ += n;
    while (n > 0) {
        bool ended = false;
        std::uint64_t length = 0;
        const std::size_t taken = chunker_.take(bytes, n, ended, length);
        chunk_.append(reinterpret_cast<const char*>(bytes), taken);
        bytes += taken;
        n -= taken;
        if (ended) endChunk();
    }
}

void ChunkIndexer::endChunk() {
    const std::string digest = sha256Hex(chunk_);
    failed_ = failed_ || digest.empty();
    chunks_.push_back({static_cast<std::uint32_t>(chunk_.size()), update::chunkDigestFromHex(digest)});
    chunk_.clear();
}

std::string ChunkIndexer::finish() {
    if (chunker_.finish() > 0) endChunk();
    return failed_ ? std::string() : update::writeChunkIndex(size_, chunks_);
}

bool chunkIndexOf(const std::filesystem::path& file, std::string& index, std::string& error) {
    ChunkIndexer indexer;
    std::string digest;
    std::uint64_t size = 0;
    if (!hashFile(file,
                  [&indexer](const char* data, std::size_t n) {
                      indexer.add(data, n);
                      return true;
                  },
                  nullptr, digest, size, error))
        return false;
    index = indexer.finish();
    if (index.empty()) {
        error = "SHA-256 n'est pas disponible sur cette machine";
        return false;
    }
    return true;
}

}  // namespace publish
