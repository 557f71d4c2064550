// Where a big content is cut into chunks, the same on every side: the
// publisher cuts a content to write its chunk index, the launcher cuts a local
// file it holds no index for, and both must find the same boundaries in the
// same bytes. Content-defined: a boundary depends only on the 64 bytes before
// it (a gear rolling hash) and on the distance to the previous boundary, so an
// edit moves only the boundaries next to it and the rest of the content cuts
// as before. Normalized chunking (a stricter test before the average length, a
// looser one after) keeps the lengths close to the average.
//
// Lengths, chosen by measuring 1 GiB of random bytes patched by 16 scattered
// 4 KiB overwrites, and by 16 insertions (the bytes a launcher fetches: the
// chunks it lacks, plus the parts of both chunk indexes it reads):
//   2 / 8 / 32 KiB:   467 KB + 250 KB of index,  475 KB + 246 KB
//   4 / 16 / 64 KiB:  643 KB + 129 KB,           775 KB + 127 KB
//   8 / 32 / 128 KiB: 1169 KB + 314 KB (whole indexes), 1549 KB + 314 KB
// Each edit costs about two chunks. 4 / 16 / 64 KiB keeps the index small
// (12 bytes a chunk, 0.07 % of the content) for nearly the fewest bytes.
//
// Plain C++, any thread; nothing here can fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace update {

struct ChunkLengths {
    std::uint32_t minimum;
    std::uint32_t average;  // a power of two
    std::uint32_t maximum;
};

// The lengths every index of today names (a reader checks that its index
// names these, since a local file is cut with them).
constexpr ChunkLengths chunkLengths{4096, 16384, 65536};

// Cuts a stream fed in pieces of any size. Every chunk but the last is
// minimum to maximum bytes long; the last is 1 to maximum bytes.
class Chunker {
public:
    explicit Chunker(ChunkLengths lengths = chunkLengths);

    // Takes bytes from `data` up to the end of the next chunk, or all `n` of
    // them. Returns how many it took; when a chunk ended with the last of
    // them, `ended` is set and `chunkLength` says how long it was, and the next
    // call starts a new chunk.
    std::size_t take(const unsigned char* data, std::size_t n, bool& ended,
                     std::uint64_t& chunkLength);

    // After the last piece: the length of the last chunk (0 when the stream
    // ended with a boundary, or was empty). The chunker starts afresh.
    std::uint64_t finish();

private:
    std::uint64_t strict_;  // the hash bits that must be zero before the average length
    std::uint64_t loose_;   // and after it
    ChunkLengths lengths_;
    std::uint64_t hash_ = 0;
    std::uint64_t length_ = 0;  // bytes of the current chunk taken so far
};

// The chunk lengths of a whole text, in order (their sum is its size).
std::vector<std::uint64_t> cutIntoChunks(std::string_view text,
                                         ChunkLengths lengths = chunkLengths);

}  // namespace update
