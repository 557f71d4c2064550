/*
 * Checks that a chunk index reads back as it was written, and that a text whose parts disagree is
 * refused with a reason. someChunks makes a repeatable list of lengths and digests,
 * writeChunkIndex turns it into a text, and parseChunkIndex, or a ChunkIndexReader fed in pieces,
 * turns that back into chunks and groups. The refusal cases start from one accepted text and alter
 * it or the content size given with it. The last test pins the byte order of digests.
 */
#include "update/chunk_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using update::Chunk;
using update::ChunkIndex;
using update::chunkLengths;

// The chunks of a content of about `size` bytes, with digests that stand for
// any (the index does not read the content).
std::vector<Chunk> someChunks(std::uint64_t size, std::uint64_t seed, std::uint64_t& total) {
    // The standard fixes this engine's sequence, so a seed gives the same chunks everywhere; a
    // standard distribution in place of the plain remainder could differ between libraries.
    std::mt19937_64 random(seed);
    std::vector<Chunk> chunks;
    total = 0;
    while (total < size) {
        Chunk c;
        c.length = static_cast<std::uint32_t>(
            chunkLengths.minimum + random() % (chunkLengths.maximum - chunkLengths.minimum));
        c.digest = random();
        total += c.length;
        chunks.push_back(c);
    }
    chunks.back().length = 100;  // the last chunk may be short
    // Summed again because the last length has changed: the caller gets the exact content size,
    // which can be below the size asked for. That size must be above 0, or there is no last chunk
    // to shorten.
    total = 0;
    for (const auto& c : chunks) total += c.length;
    return chunks;
}

bool sameChunks(const std::vector<Chunk>& a, const std::vector<Chunk>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].length != b[i].length || a[i].digest != b[i].digest) return false;
    return true;
}

// Overwrites four bytes in place, lowest first, so 32768 goes in as 00 80 00 00. The text keeps
// its length, so a refusal is due to the value, not to a missing or extra byte.
void put32(std::string& text, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) text[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

TEST(ChunkIndex, ReadsBackWhatItWrote) {
    std::uint64_t size = 0;
    const auto chunks = someChunks(20 << 20, 1, size);
    const std::string text = update::writeChunkIndex(size, chunks);
    EXPECT_LE(text.size(), update::chunkIndexLimit(size));

    ChunkIndex index;
    std::string error;
    ASSERT_TRUE(update::parseChunkIndex(text, size, index, error)) << error;
    EXPECT_TRUE(sameChunks(index.chunks, chunks));
    EXPECT_GT(index.groups.size(), 1u);
    // The group table must account for all chunks and all content bytes.
    std::uint64_t grouped = 0, length = 0;
    for (const auto& g : index.groups) {
        grouped += g.chunks;
        length += g.length;
    }
    EXPECT_EQ(grouped, chunks.size());
    EXPECT_EQ(length, size);

    // Fed a byte at a time, and in odd pieces, it reads the same.
    for (std::size_t piece : {std::size_t(1), std::size_t(13), std::size_t(4096)}) {
        // Pieces of 1 and 13 bytes split numbers across calls, so the reader has to carry the
        // begun part over to the next add.
        update::ChunkIndexReader reader(size);
        for (std::size_t at = 0; at < text.size(); at += piece)
            ASSERT_TRUE(reader.add(text.data() + at, std::min(piece, text.size() - at)));
        ASSERT_TRUE(reader.finish()) << reader.error();
        EXPECT_TRUE(sameChunks(reader.index().chunks, chunks));
    }

    // An empty content has an index without chunks.
    ASSERT_TRUE(update::parseChunkIndex(update::writeChunkIndex(0, {}), 0, index, error)) << error;
    // index still held the chunks of the first parse, so this also shows that a parse replaces
    // them.
    EXPECT_TRUE(index.chunks.empty());
}

TEST(ChunkIndex, RefusesWhatDoesNotHoldTogether) {
    std::uint64_t size = 0;
    const auto chunks = someChunks(3 << 20, 2, size);
    const std::string good = update::writeChunkIndex(size, chunks);
    ChunkIndex parsed;
    std::string error;
    ASSERT_TRUE(update::parseChunkIndex(good, size, parsed, error));
    const std::size_t chunksAt = update::chunkIndexHeaderSize +
                                 parsed.groups.size() * update::chunkGroupEntrySize;

    auto edited = [&](auto change) {
        std::string text = good;
        change(text);
        return text;
    };
    // Chunks that the group rule would have gathered otherwise.
    std::vector<Chunk> regrouped = chunks;
    regrouped[0].digest &= 0x0fffffffffffffffULL;  // now ends a group
    // The old group table with the new chunks: the cut is wrong.
    const std::string other = update::writeChunkIndex(size, regrouped);
    // Both texts list the same number of chunks, so the byte length of that list in good also
    // finds it at the end of other, even if the group tables differ in length.
    const std::string wrongGroups =
        good.substr(0, chunksAt) + other.substr(other.size() - (good.size() - chunksAt));
    const struct {
        const char* name;
        std::string text;
        std::uint64_t size;
    } cases[] = {
        {"another size", good, size + 1},
        {"a smaller size", good, size - 100},
        {"another format", edited([](std::string& t) { t[0] = 'S'; }), size},
        {"other chunk lengths", edited([](std::string& t) { put32(t, 16, 32768); }), size},
        {"more chunks than the size allows",
         edited([&](std::string& t) { put32(t, 40, static_cast<std::uint32_t>(size)); }), size},
        {"a chunk longer", edited([&](std::string& t) { put32(t, chunksAt, chunks[0].length + 1); }),
         size},
        {"a chunk below the minimum",
         edited([&](std::string& t) { put32(t, chunksAt, chunkLengths.minimum - 1); }), size},
        {"a chunk over the maximum",
         edited([&](std::string& t) { put32(t, chunksAt, chunkLengths.maximum + 1); }), size},
        {"a group longer",
         edited([&](std::string& t) { put32(t, update::chunkIndexHeaderSize + 4, 1 << 20); }),
         size},
        {"a group's digest", edited([&](std::string& t) { t[update::chunkIndexHeaderSize + 8] ^= 1; }),
         size},
        {"a chunk's digest (its group's no longer matches)",
         edited([&](std::string& t) { t[chunksAt + 11] ^= 1; }), size},
        {"groups cut elsewhere", wrongGroups, size},
        {"a byte more", good + "x", size},
        {"cut short", good.substr(0, good.size() - 1), size},
        {"header only", good.substr(0, update::chunkIndexHeaderSize), size},
        {"empty", "", size},
    };
    for (const auto& c : cases) {
        // Declared anew for each case, so that a reason left by an earlier one cannot pass for
        // this one's.
        ChunkIndex index;
        std::string why;
        EXPECT_FALSE(update::parseChunkIndex(c.text, c.size, index, why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(ChunkIndex, DigestsAreTheFirstBytesOfTheSha256) {
    const std::string hex = "0123456789abcdeffedcba9876543210" + std::string(32, '0');
    EXPECT_EQ(update::chunkDigestFromHex(hex), 0x0123456789abcdefULL);
    // The ninth byte, ff, must not get into the number; the bytes not listed are zero.
    const unsigned char bytes[32] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xff};
    EXPECT_EQ(update::chunkDigestFromBytes(bytes), 0x0123456789abcdefULL);
    // Written in that order too.
    const std::string text = update::writeChunkIndex(5, {{5, 0x0123456789abcdefULL}});
    // The digest ends the text, highest byte first, while put32 writes lengths lowest byte first.
    EXPECT_EQ(text.substr(text.size() - 8), std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8));
}

}  // namespace
