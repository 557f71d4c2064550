/*
 * Cuts a content into chunks, hashes each one and turns the list into the index text, then works
 * out which indexes a server folder lacks. The bytes go from hashFile into ChunkIndexer::add,
 * finish() yields the text, and planIndex queues it in a Plan. Nothing here writes to the folder:
 * the indexes reach it when the plan is carried out.
 */
#include "tools/publish/chunk_indexes.h"

#include <system_error>

#include "tools/publish/hash.h"
#include "tools/publish/layout.h"
#include "tools/publish/store.h"
#include "update/protocol.h"

namespace fs = std::filesystem;

namespace publish {

bool wantsIndex(std::uint64_t size) { return size >= update::chunkIndexThreshold; }

bool isIndexName(const std::string& name, std::string& digest) {
    static const std::string suffix = ".chunks";
    // The length is tested first, 64 + 7 = 71 characters, because compare(64, ...) throws on a
    // name shorter than 64. `digest` is left as it was when the name is refused.
    if (name.size() != 64 + suffix.size() || name.compare(64, suffix.size(), suffix) != 0) return false;
    if (!update::isDigest(name.substr(0, 64))) return false;
    digest = name.substr(0, 64);
    return true;
}

bool isIndexPath(const std::string& name) {
    const std::string folder = std::string(update::contentsFolder) + "/";
    std::string digest;
    // The prefix must match before substr runs, so its start is within the name.
    return name.compare(0, folder.size(), folder) == 0 && isIndexName(name.substr(folder.size()), digest);
}

void ChunkIndexer::add(const char* data, std::size_t n) {
    auto bytes = reinterpret_cast<const unsigned char*>(data);
    size_ += n;
    while (n > 0) {
        bool ended = false;
        std::uint64_t length = 0;
        // The chunker may stop before the end of the block, so the rest goes round again. A chunk
        // may also span several calls: chunk_ holds its bytes until the chunker reports an end.
        const std::size_t taken = chunker_.take(bytes, n, ended, length);
        chunk_.append(reinterpret_cast<const char*>(bytes), taken);
        bytes += taken;
        n -= taken;
        if (ended) endChunk();
    }
}

void ChunkIndexer::endChunk() {
    const std::string digest = sha256Hex(chunk_);
    // One failed hash spoils the index for good: the chunk is still listed, but finish() then
    // returns an empty text.
    failed_ = failed_ || digest.empty();
    chunks_.push_back({static_cast<std::uint32_t>(chunk_.size()), update::chunkDigestFromHex(digest)});
    chunk_.clear();
}

std::string ChunkIndexer::finish() {
    // The last chunk has no cut after it and is closed here. Call this once, after the last add():
    // the size and the list are not reset.
    if (chunker_.finish() > 0) endChunk();
    return failed_ ? std::string() : update::writeChunkIndex(size_, chunks_);
}

bool chunkIndexOf(const fs::path& file, std::string& index, std::string& error) {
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

bool holdsIndex(const fs::path& server, const std::string& digest, const std::string& index) {
    std::string held, error;
    bool exists = false;
    // A read error counts as not held, so the index is planned again.
    return readText(placeOf(server, update::chunkIndexPath(digest)), index.size(), held, exists, error) &&
           exists && held == index;
}

void planIndex(const fs::path& server, const std::string& digest, const std::string& index, Plan& plan) {
    if (holdsIndex(server, digest, index)) return;
    const std::string name = update::chunkIndexPath(digest);
    // Two callers may plan the same content; a second write of that name is dropped.
    for (const Plan::Write& w : plan.writes)
        if (w.name == name) return;
    // Goes after the indexes already at the front: [index A, manifest] becomes [index A, index B,
    // manifest].
    std::size_t at = 0;
    while (at < plan.writes.size() && isIndexPath(plan.writes[at].name)) ++at;
    plan.writes.insert(plan.writes.begin() + static_cast<std::ptrdiff_t>(at), Plan::Write{name, index});
}

// Keyed by digest, so a content shared by several versions appears once.
std::map<std::string, std::uint64_t> bigContentsOf(const ServerState& state) {
    std::map<std::string, std::uint64_t> big;
    for (const auto& [version, stored] : state.manifests)
        if (stored.readable)
            for (const auto& entry : stored.manifest.files)
                if (wantsIndex(entry.second.size)) big[entry.second.sha256] = entry.second.size;
    return big;
}

bool planMissingIndexes(const fs::path& server, const std::map<std::string, std::uint64_t>& contents, bool check,
                        Plan& plan, std::string& error) {
    for (const auto& [digest, size] : contents) {
        if (!wantsIndex(size)) continue;
        std::error_code ec;
        const bool present = fs::is_regular_file(placeOf(server, update::chunkIndexPath(digest)), ec);
        // Without `check` an index that is there is taken as it is, which spares reading a big
        // content back. With it the index is rebuilt and planIndex compares the bytes.
        if (present && !check) continue;
        const fs::path content = placeOf(server, update::contentPath(digest));
        if (!fs::is_regular_file(content, ec)) continue;  // a missing content is verify's to report
        std::string index;
        // Stops at the first failure; indexes planned before it stay in `plan`.
        if (!chunkIndexOf(content, index, error)) return false;
        planIndex(server, digest, index, plan);
    }
    return true;
}

}  // namespace publish
