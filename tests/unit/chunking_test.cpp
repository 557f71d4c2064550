/*
 * Tests how a text is split into chunks at places chosen by its content, so that an edit disturbs
 * only the chunks around it. Generated bytes and long runs of one byte go through cutIntoChunks,
 * which returns chunk lengths in text order; the helpers turn those into end offsets or into a set
 * of chunk contents. The same text is also fed piecewise to a Chunker, which must agree with the
 * one-call form. One test pins exact lengths for a fixed input, so those depend on randomBytes as
 * well as on the cutter.
 */
#include "update/chunking.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using update::chunkLengths;
using update::cutIntoChunks;

// The C++ standard fixes the output of mt19937_64 for a given seed, so every platform gets the
// same bytes; a standard distribution would not promise that.
std::string randomBytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
}

// Where each chunk ends, as offsets into the text.
std::vector<std::uint64_t> boundaries(const std::string& text) {
    std::vector<std::uint64_t> ends;
    std::uint64_t at = 0;
    // The value pushed is the running total after the addition: lengths 5, 3, 4 become ends 5, 8,
    // 12.
    for (std::uint64_t length : cutIntoChunks(text)) ends.push_back(at += length);
    return ends;
}

// Holds contents without offsets, so a chunk that merely moved still matches; equal chunks
// collapse into one entry.
std::set<std::string> chunkSet(const std::string& text) {
    std::set<std::string> chunks;
    std::uint64_t at = 0;
    for (std::uint64_t length : cutIntoChunks(text)) {
        chunks.insert(text.substr(at, length));
        at += length;
    }
    return chunks;
}

TEST(Chunking, AnEditMovesOnlyTheBoundariesNextToIt) {
    const std::string v1 = randomBytes(4 << 20, 1);
    const std::string patch = randomBytes(4096, 2);
    const std::size_t at = 1'500'000;
    const struct {
        const char* name;
        std::string v2;
        std::int64_t shift;  // how far the bytes after the edit moved
        std::size_t end;     // where the edit ends in v1
    } cases[] = {
        {"overwrite", v1.substr(0, at) + patch + v1.substr(at + patch.size()), 0, at + patch.size()},
        {"insertion", v1.substr(0, at) + patch + v1.substr(at), 4096, at},
        {"deletion", v1.substr(0, at) + v1.substr(at + 10000), -10000, at + 10000},
        {"append", v1 + patch + patch, 0, v1.size()},
        {"one byte", v1.substr(0, at) + "x" + v1.substr(at + 1), 0, at + 1},
    };
    const auto before = boundaries(v1);
    const auto oldChunks = chunkSet(v1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto after = boundaries(c.v2);
        const std::set<std::uint64_t> afterSet(after.begin(), after.end());
        // Boundaries before the edit stay; those well after it stay, moved.
        for (std::uint64_t b : before) {
            // A boundary exactly at the edit counts too, since every byte before it is unchanged.
            if (b <= at) {
                EXPECT_TRUE(afterSet.count(b)) << b;
            }
            // Three maximum lengths are allowed for the cuts to fall back in step. The last
            // boundary is left out because it comes from the end of v1, not from its content; for
            // the append, where end is v1.size(), this branch therefore checks nothing.
            if (b > c.end + 3 * chunkLengths.maximum && b < v1.size()) {
                // A negative shift wraps in the unsigned sum and still subtracts: 2,000,000 with
                // -10,000 gives 1,990,000.
                EXPECT_TRUE(afterSet.count(b + c.shift)) << b;
            }
        }
        // So only a few chunks are new (the append's are all new).
        std::size_t fresh = 0;
        std::uint64_t freshBytes = 0, pos = 0;
        for (std::uint64_t length : cutIntoChunks(c.v2)) {
            if (!oldChunks.count(c.v2.substr(pos, length))) {
                ++fresh;
                // Chunks that start past the old length are not charged, which spares the append's
                // new tail; a chunk that starts earlier and runs into the tail is.
                if (pos < v1.size()) freshBytes += length;
            }
            pos += length;
        }
        EXPECT_LE(freshBytes, 4 * chunkLengths.maximum);
        // Each edit must yield at least one new chunk, or the upper bound would pass without
        // showing anything.
        EXPECT_GE(fresh, 1u);
    }
}

TEST(Chunking, LengthsStayWithinTheLimits) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"random", randomBytes(3 << 20, 3)},
        {"zeros", std::string(1 << 20, '\0')},  // no boundary by content: cut at the maximum
        {"pattern", std::string(1 << 20, 'a') + randomBytes(100000, 4) + std::string(300000, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chunks = cutIntoChunks(c.text);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            total += chunks[i];
            EXPECT_LE(chunks[i], chunkLengths.maximum);
            // The last chunk ends where the text does, so only the ones before it owe the minimum.
            if (i + 1 < chunks.size()) {
                EXPECT_GE(chunks[i], chunkLengths.minimum);
            }
        }
        EXPECT_EQ(total, c.text.size());
    }
    // Random bytes average near the average length.
    const auto chunks = cutIntoChunks(randomBytes(8 << 20, 5));
    const double mean = double(8 << 20) / double(chunks.size());
    EXPECT_GT(mean, 0.8 * chunkLengths.average);
    EXPECT_LT(mean, 1.5 * chunkLengths.average);
    // A run of zeros has no boundary by content.
    for (std::uint64_t length : cutIntoChunks(std::string(3 * chunkLengths.maximum, '\0')))
        EXPECT_EQ(length, chunkLengths.maximum);
}

TEST(Chunking, EmptyAndShortTexts) {
    EXPECT_TRUE(cutIntoChunks("").empty());
    // Up to and including the minimum length no cut can fall inside the text, so it comes back
    // whole.
    for (std::size_t n : {std::size_t(1), std::size_t(63), std::size_t(chunkLengths.minimum)}) {
        const auto chunks = cutIntoChunks(randomBytes(n, 6));
        ASSERT_EQ(chunks.size(), 1u) << n;
        EXPECT_EQ(chunks[0], n);
    }
}

TEST(Chunking, PiecesOfAnySizeCutAlike) {
    const std::string text = randomBytes(1 << 20, 7);
    const auto whole = cutIntoChunks(text);
    for (std::size_t piece : {std::size_t(1), std::size_t(61), std::size_t(4096),
                              std::size_t(65536)}) {
        // A chunker carries its open chunk from one take to the next, so each piece size needs a
        // fresh one.
        update::Chunker chunker;
        std::vector<std::uint64_t> chunks;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            auto data = reinterpret_cast<const unsigned char*>(text.data()) + at;
            // The final piece may be short: 1,048,576 bytes in pieces of 61 leave 47.
            std::size_t left = std::min(piece, text.size() - at);
            while (left > 0) {
                bool ended = false;
                std::uint64_t length = 0;
                // One call may stop at a boundary inside the piece, so the unread rest is offered
                // again until nothing is left. The length is used only when ended is set.
                const std::size_t taken = chunker.take(data, left, ended, length);
                data += taken;
                left -= taken;
                if (ended) chunks.push_back(length);
            }
        }
        // The end of the text closes the open chunk; zero means none was open and must not be
        // listed.
        if (std::uint64_t last = chunker.finish()) chunks.push_back(last);
        EXPECT_EQ(chunks, whole) << piece;
    }
}

// The boundaries are part of the published format: indexes written by an
// earlier publisher must still find the chunks a launcher of today cuts.
TEST(Chunking, BoundariesNeverChange) {
    const auto chunks = cutIntoChunks(randomBytes(200000, 8));
    // These five lengths cover 90,006 of the 200,000 bytes, so the chunk cut short by the end of
    // the text is not among them.
    const std::vector<std::uint64_t> first(chunks.begin(), chunks.begin() + 5);
    EXPECT_EQ(first, (std::vector<std::uint64_t>{19323, 23247, 13174, 17297, 16965}));
}

}  // namespace
