// Sha256 on BCrypt: the FIPS 180-4 known answers, and the same digest however
// the input is split; HashBehind, its thread beside the caller, agreeing with
// it at its buffers' edges and leaving at once when dropped mid-stream.
#include "launcher/transfer/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/win32/support/test_env.h"

using launcher::HashBehind;
using launcher::Sha256;

namespace {

std::string digestOf(const std::string& data) {
    Sha256 hash;
    hash.add(data.data(), data.size());
    return hash.hex();
}

// Feeds `data` in pieces that end at the given offsets (then the rest).
std::string digestInPieces(const std::string& data, const std::vector<std::size_t>& cuts) {
    Sha256 hash;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        hash.add(data.data() + at, cut - at);
        at = cut;
    }
    hash.add(data.data() + at, data.size() - at);
    return hash.hex();
}

std::string noise(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return s;
}

}  // namespace

struct KnownAnswer {
    const char* name;
    std::string message;
    const char* digest;
};

TEST(Sha256, FipsKnownAnswers) {
    const KnownAnswer cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"one million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(digestOf(c.message), c.digest);
    }
}

TEST(Sha256, NothingFedIsTheEmptyMessage) {
    Sha256 hash;
    EXPECT_EQ(hash.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    Sha256 zeroLength;
    zeroLength.add("x", 0);
    EXPECT_EQ(zeroLength.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, AnySplitGivesTheSameDigest) {
    const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const std::string whole = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(digestInPieces(text, {cut}), whole);
    }
    // One byte at a time.
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < text.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(digestInPieces(text, everyByte), whole);

    // One million 'a' in download-sized pieces and in ragged ones.
    const std::string million(1000000, 'a');
    const std::string millionDigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
    std::vector<std::size_t> pieces;
    for (std::size_t at = 65536; at < million.size(); at += 65536) pieces.push_back(at);
    EXPECT_EQ(digestInPieces(million, pieces), millionDigest);
    std::vector<std::size_t> ragged;
    for (std::size_t at = 1, step = 1; at < million.size(); step = step * 3 + 1, at += step % 100003)
        ragged.push_back(at);
    EXPECT_EQ(digestInPieces(million, ragged), millionDigest);
}

TEST(Sha256, AgreesWithAnIndependentDigestAtBlockEdges) {
    // Lengths around the 64-byte block and the 56-byte padding limit.
    for (std::size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 65537u}) {
        SCOPED_TRACE(n);
        const std::string data = noise(n, static_cast<unsigned>(n));
        const std::string expected = testenv::sha256Hex(data);
        EXPECT_EQ(digestOf(data), expected);
        EXPECT_EQ(digestInPieces(data, {n / 3, n / 2}), expected);
    }
}

TEST(Sha256, TextIsSixtyFourLowercaseHexDigits) {
    const std::string digest = digestOf(noise(4096, 7));
    EXPECT_EQ(digest.size(), 64u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Sha256, ComputationsDoNotShareState) {
    Sha256 first;
    Sha256 second;
    first.add("ab", 2);
    second.add("xyz", 3);
    first.add("c", 1);
    EXPECT_EQ(first.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(second.hex(), testenv::sha256Hex("xyz"));
}

TEST(HashBehind, AgreesWithSha256AcrossItsBuffers) {
    // Its buffers hold 256 KiB, four of them: lengths short of one (hashed on
    // the caller's thread), at their edges, and past all four waiting at once.
    const std::size_t buffer = 256 << 10;
    const std::string data = noise(9 * buffer + 12345, 11);
    for (std::size_t n : {0u, 1u, 100u, 262143u, 262144u, 262145u, 1048576u, 1048577u, 2371441u}) {
        for (std::size_t piece : {1000u, 65536u, 300000u}) {
            if (n > 300000 && piece == 1000) continue;  // slow under Wine, and no other edge
            SCOPED_TRACE(std::to_string(n) + " bytes in pieces of " + std::to_string(piece));
            HashBehind hash;
            for (std::size_t at = 0; at < n; at += piece) hash.add(data.data() + at, std::min(piece, n - at));
            EXPECT_EQ(hash.hex(), digestOf(data.substr(0, n)));
        }
    }
}

TEST(HashBehind, DroppedMidStreamLeavesAtOnce) {
    // A download stopped or failed drops its hash with buffers still queued:
    // the thread is stopped and joined, and the next hash starts clean.
    const std::string data = noise(8 << 20, 5);
    for (int round = 0; round < 3; ++round) {
        HashBehind dropped;
        dropped.add(data.data(), data.size() / (round + 1));
    }
    HashBehind next;
    next.add("abc", 3);
    EXPECT_EQ(next.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
