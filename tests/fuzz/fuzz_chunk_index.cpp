// update::ChunkIndexReader: what it accepts holds together and is exactly what
// the writer gives for its chunks; fed in two pieces it decides alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/check.h"
#include "update/chunk_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The content size the header names, so that inputs get past that check;
    // one in four tries another size.
    std::uint64_t contentSize = 0;
    if (size >= 40)
        for (int i = 7; i >= 0; --i) contentSize = (contentSize << 8) | data[32 + i];
    if (size > 0 && data[size - 1] % 4 == 0) contentSize ^= 1;

    update::ChunkIndex index;
    std::string error;
    const bool ok = update::parseChunkIndex(text, contentSize, index, error);
    FUZZ_CHECK(ok == error.empty());

    update::ChunkIndexReader reader(contentSize);
    const std::size_t half = size / 2;
    const bool fed = reader.add(text.data(), half) &&
                     reader.add(text.data() + half, size - half) && reader.finish();
    FUZZ_CHECK(fed == ok);

    // Read by its parts, as a launcher asks for them by their ranges, it is
    // accepted exactly when it is accepted whole, with the same chunks.
    update::ChunkIndexHead head;
    std::vector<update::ChunkGroup> groups;
    std::vector<update::Chunk> chunks;
    std::string why;
    bool parts = size >= update::chunkIndexHeaderSize &&
                 update::parseChunkIndexHead(text.substr(0, update::chunkIndexHeaderSize), contentSize,
                                             head, why);
    const std::uint64_t groupsEnd =
        parts ? update::chunkGroupsAt() + head.groups * update::chunkGroupEntrySize : 0;
    parts = parts && groupsEnd <= size &&
            update::parseChunkGroups(text.substr(update::chunkGroupsAt(), groupsEnd - update::chunkGroupsAt()),
                                     head, contentSize, groups, why);
    parts = parts && update::chunkEntriesAt(head, head.chunks) == size;
    for (std::size_t g = 0, first = 0; parts && g < groups.size(); first += groups[g++].chunks) {
        const std::uint64_t at = update::chunkEntriesAt(head, first);
        parts = update::parseGroupChunks(text.substr(at, groups[g].chunks * update::chunkEntrySize), groups[g],
                                         g + 1 == groups.size(), chunks, why);
    }
    FUZZ_CHECK(parts == ok);
    if (!ok) return 0;
    FUZZ_CHECK(chunks.size() == index.chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i)
        FUZZ_CHECK(chunks[i].length == index.chunks[i].length && chunks[i].digest == index.chunks[i].digest);

    FUZZ_CHECK(index.size == contentSize);
    FUZZ_CHECK(index.chunks.size() <= update::chunkLimit(contentSize));
    FUZZ_CHECK(size <= update::chunkIndexLimit(contentSize));
    std::uint64_t total = 0;
    for (const auto& c : index.chunks) total += c.length;
    FUZZ_CHECK(total == contentSize);
    FUZZ_CHECK(update::writeChunkIndex(contentSize, index.chunks) == text);
    return 0;
}
