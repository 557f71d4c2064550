// The chunk index of a big content, "files/" + digest + ".chunks" beside the
// content itself: the content's chunks in order (update/chunking.h), each with
// its length and the first 8 bytes of its SHA-256, so that a launcher holding
// an older copy of the file fetches only the chunks it lacks. A chunk's digest
// only finds chunks: the manifest's digest of the whole file is checked at the
// end, so a wrong index can cost bytes, never a wrong file.
//
// Binary, little-endian, fixed-width so that any part of it can be asked for
// by a byte range:
//   header, 56 bytes:
//     "sylchunk", the format (1), the minimum, average and maximum chunk
//     lengths, the digest length (8) and the group limit (64), each 4 bytes;
//     the content's size, the number of chunks and the number of groups,
//     each 8 bytes;
//   groups, 16 bytes each: chunks in the group (4), their total length (4),
//     the group's digest (8);
//   chunks, 12 bytes each: length (4), then the first 8 bytes of the chunk's
//     SHA-256 in their own order.
// Chunks are gathered into groups, content-defined as well: a group ends with
// a chunk whose digest's first 4 bits are zero, or at 64 chunks, or at the
// last chunk. A reader that compares the group tables of two indexes finds the
// few groups that differ without reading the chunks of the others.
//
// Plain C++, any thread; failures are the result (and a French sentence).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/chunking.h"

namespace update {

struct Chunk {
    std::uint32_t length = 0;
    std::uint64_t digest = 0;  // the first 8 bytes of its SHA-256, read big-endian
};

struct ChunkGroup {
    std::uint32_t chunks = 0;
    std::uint32_t length = 0;
    std::uint64_t digest = 0;  // groupDigest of its chunks
};

struct ChunkIndex {
    std::uint64_t size = 0;  // the content's
    std::vector<ChunkGroup> groups;
    std::vector<Chunk> chunks;
};

constexpr std::size_t chunkIndexHeaderSize = 56;
constexpr std::size_t chunkGroupEntrySize = 16;
constexpr std::size_t chunkEntrySize = 12;
constexpr std::uint32_t chunkGroupLimit = 64;

// A chunk's digest from the 64 hexadecimal characters of its SHA-256 (only
// the first 16 are read; 0 when they are not hexadecimal), or from its 32
// bytes.
std::uint64_t chunkDigestFromHex(std::string_view hex);
std::uint64_t chunkDigestFromBytes(const unsigned char* sha256);

// True when a group of `chunksSoFar` chunks ends with a chunk of this digest.
bool endsGroup(std::uint64_t digest, std::uint32_t chunksSoFar);

// A 64-bit mix of the chunks' lengths and digests, in order (finds groups,
// proves nothing).
std::uint64_t groupDigest(const Chunk* chunks, std::size_t count);

// The index of a content of `size` bytes cut into `chunks` (which must add up
// to it, as a Chunker cuts it): groups computed, header filled.
std::string writeChunkIndex(std::uint64_t size, const std::vector<Chunk>& chunks);

// The most chunks, and the most bytes, a valid index of a content of `size`
// bytes can hold: every chunk but the last at least the minimum length.
std::uint64_t chunkLimit(std::uint64_t size);
std::uint64_t chunkIndexLimit(std::uint64_t size);

// The groups of `chunks`, cut by the rule above.
std::vector<ChunkGroup> groupChunks(const std::vector<Chunk>& chunks);

// The parts of an index, read apart (a launcher asks for each by its range),
// with the checks the reader below makes on each:
// the header of an index for a content of `size` bytes: how many chunks and
// groups follow;
struct ChunkIndexHead {
    std::uint64_t chunks = 0;
    std::uint64_t groups = 0;
};
bool parseChunkIndexHead(std::string_view header, std::uint64_t size, ChunkIndexHead& head,
                         std::string& error);
// the whole group table (head.groups entries, adding up to head.chunks chunks
// and `size` bytes);
bool parseChunkGroups(std::string_view table, const ChunkIndexHead& head, std::uint64_t size,
                      std::vector<ChunkGroup>& groups, std::string& error);
// the chunk entries of one group (`last`: the index's last group), appended
// to `chunks`.
bool parseGroupChunks(std::string_view entries, const ChunkGroup& group, bool last,
                      std::vector<Chunk>& chunks, std::string& error);
// Where the parts of an index are.
std::uint64_t chunkGroupsAt();
std::uint64_t chunkEntriesAt(const ChunkIndexHead& head, std::uint64_t chunk);

// Reads an index fed in pieces, for a content whose size the caller knows
// (the manifest's), checking as it goes: a header of this format with today's
// chunk lengths and that size, no more chunks than the size allows, group and
// chunk lengths adding up, each chunk within the chunk lengths, groups cut by
// the rule above with their digests right, nothing after the last chunk.
// Memory: 16 bytes a chunk, allocated as they arrive.
class ChunkIndexReader {
public:
    explicit ChunkIndexReader(std::uint64_t size);

    // False once the index is refused; error() then says why.
    bool add(const char* data, std::size_t n);
    // True when the whole index arrived and holds together.
    bool finish();

    const std::string& error() const { return error_; }
    const ChunkIndex& index() const { return index_; }
    ChunkIndex take() { return std::move(index_); }

private:
    bool refuse(const std::string& why);
    std::size_t wanted() const;  // bytes of the part being read

    ChunkIndex index_;
    ChunkIndexHead head_;
    std::string pending_;  // bytes of the part being read
    bool headRead_ = false;
    bool tableRead_ = false;
    std::size_t groupNumber_ = 0;  // the group whose chunks come next
    bool refused_ = false;
    std::string error_;
};

// The same on a whole text.
bool parseChunkIndex(std::string_view text, std::uint64_t size, ChunkIndex& out,
                     std::string& error);

}  // namespace update
