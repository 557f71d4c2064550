// patchFromLocal against the test server: a changed big file built from an
// older copy on the disk and the byte ranges it lacks, and every way it gives
// up (the caller then fetches the file whole). Each case checks what was
// written, and that the bytes the server says it sent are the bytes counted.
#include "launcher/install/delta.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/handles.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/test_env.h"
#include "update/chunk_index.h"
#include "update/chunking.h"
#include "update/protocol.h"

namespace {

// Bytes that repeat nowhere (testenv::noise repeats every 16 MiB, from one
// seed to another too).
std::string noise(std::size_t n, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t j = 0; j < 8 && i + j < n; ++j)
            bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

// The chunk index the publisher writes for `content`.
std::string indexOf(const std::string& content) {
    std::vector<update::Chunk> chunks;
    std::size_t at = 0;
    for (std::uint64_t length : update::cutIntoChunks(content)) {
        update::Chunk c;
        c.length = static_cast<std::uint32_t>(length);
        c.digest = update::chunkDigestFromHex(testenv::sha256Hex(content.substr(at, length)));
        chunks.push_back(c);
        at += length;
    }
    return update::writeChunkIndex(content.size(), chunks);
}

// Bytes the server sent for the folder's requests (its sent.log, which it
// writes once a body has gone: a bounded wait for `atLeast` of them).
unsigned long long sentBytes(const testenv::ServedFolder& served, unsigned long long atLeast = 0);

unsigned long long sentTotal(const testenv::ServedFolder& served) {
    std::istringstream in(testenv::readWhole(served.path() + L"sent.log"));
    std::string path;
    unsigned long long n = 0, total = 0;
    while (in >> path >> n) total += n;
    return total;
}

unsigned long long sentBytes(const testenv::ServedFolder& served, unsigned long long atLeast) {
    testenv::waitFor([&] { return sentTotal(served) >= atLeast; }, std::chrono::seconds(5));
    return sentTotal(served);
}

std::string overwritten(std::string text, std::size_t at, const std::string& with) {
    return text.replace(at, with.size(), with);
}

struct Patched {
    bool ok = false;
    std::string written;  // the whole output file
    std::string digest;   // of what was fed to the hash
    launcher::PatchReport report;
    unsigned long long shownFetched = 0, shownReused = 0;
};

class Patch : public ::testing::Test {
protected:
    const std::string v1 = noise(6 << 20, 1);
    const std::string edit = noise(4096, 2);
    testenv::TempFolder folder{"delta"};

    static void publish(const testenv::ServedFolder& served, const std::string& content,
                        bool withIndex = true) {
        served.put(update::contentPath(testenv::sha256Hex(content)), content);
        if (withIndex)
            served.put(update::chunkIndexPath(testenv::sha256Hex(content)), indexOf(content));
    }
    std::wstring local(const std::string& content) {
        const std::wstring path = folder.path() + L"game.pak";
        testenv::writeFile(path, content);
        return path;
    }
    static launcher::LocalSource vouched(const std::wstring& path, const std::string& content) {
        return {path, testenv::sha256Hex(content), content.size()};
    }
    std::string scattered() const {
        std::string text = v1;
        for (std::size_t at : {100000u, 1500000u, 3000000u, 5900000u})
            text = overwritten(text, at, edit);
        return text;
    }

    // Patches `v2` into a fresh output file, with `prefix` of it already there.
    Patched patch(const std::string& base, const std::string& v2,
                  const std::vector<launcher::LocalSource>& sources, std::size_t prefix = 0) {
        Patched p;
        const std::wstring outPath = folder.path() + L"out~";
        testenv::writeFile(outPath, v2.substr(0, prefix));
        {
            launcher::KernelHandle out(CreateFileW(outPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
            LARGE_INTEGER end = {};
            SetFilePointerEx(out.get(), end, nullptr, FILE_END);
            launcher::Sha256 hash;
            hash.add(v2.data(), prefix);
            launcher::HttpSession session(5000, 10, 2);
            p.ok = launcher::patchFromLocal(
                session, base, testenv::entryOf(v2), sources, prefix, 4,
                [&](char const* data, unsigned long long n) {
                    hash.add(data, n);
                    DWORD written = 0;
                    return WriteFile(out.get(), data, static_cast<DWORD>(n), &written, nullptr) &&
                           written == n;
                },
                [&p](unsigned long long n, bool fromDisk) {
                    (fromDisk ? p.shownReused : p.shownFetched) += n;
                    return true;
                },
                p.report);
            p.digest = hash.hex();
        }
        p.written = testenv::readWhole(outPath);
        return p;
    }
};

TEST_F(Patch, BuildsTheNewFileFromTheOldOneAndTheRangesItLacks) {
    const unsigned long long chunk = update::chunkLengths.maximum;
    const unsigned long long indexes = 20000;  // group tables and a few groups' chunks
    const struct {
        const char* name;
        std::string v2;
        bool vouched;             // the source's record names its content
        bool oldIndex;            // the old content's index is on the server
        std::size_t prefix;       // of the new content already in the output
        unsigned long long most;  // bytes the server may send
    } cases[] = {
        {"scattered overwrites", scattered(), true, true, 0, 4 * 3 * chunk + indexes},
        {"an insertion", v1.substr(0, 2000000) + edit + v1.substr(2000000), true, true, 0,
         3 * chunk + indexes},
        {"a deletion", v1.substr(0, 2000000) + v1.substr(2010000), true, true, 0,
         3 * chunk + indexes},
        {"an append", v1 + noise(1 << 20, 3), true, true, 0, (1 << 20) + chunk + indexes},
        {"a source without a record (read and cut)", scattered(), false, true, 0,
         4 * 3 * chunk + indexes},
        {"the old content without an index (read and cut)", scattered(), true, false, 0,
         4 * 3 * chunk + indexes},
        {"a kept temporary file holds the start", scattered(), true, true, 2 << 20,
         3 * 3 * chunk + indexes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ServedFolder served("delta-case");
        publish(served, v1, c.oldIndex);
        publish(served, c.v2);
        launcher::LocalSource source = vouched(local(v1), v1);
        if (!c.vouched) source.sha256.clear();
        const Patched p = patch(served.url(), c.v2, {source}, c.prefix);
        ASSERT_TRUE(p.ok) << p.report.why;
        EXPECT_EQ(p.digest, testenv::sha256Hex(c.v2));
        EXPECT_TRUE(p.written == c.v2);
        // What the server sent is what was counted, and little; the rest
        // came from the disk, shown apart.
        EXPECT_EQ(sentBytes(served, p.report.fetched), p.report.fetched);
        EXPECT_LE(p.report.fetched, c.most);
        EXPECT_LE(p.shownFetched, p.report.fetched);
        EXPECT_EQ(p.shownReused, p.report.reused);
        EXPECT_EQ(p.report.reused + p.shownFetched, c.v2.size() - c.prefix);
        EXPECT_GT(p.report.chunksReused, 0u);
        EXPECT_GT(p.report.chunksFetched, 0u);
        // Every request for the content named its range: it was never
        // fetched whole.
        const std::string content = update::contentPath(testenv::sha256Hex(c.v2));
        std::size_t asked = 0, ranged = 0;
        for (const auto& r : served.requests()) asked += r == content;
        for (const auto& r : served.ranges()) ranged += r.compare(0, content.size() + 1, content + " ") == 0;
        EXPECT_GT(asked, 0u);
        EXPECT_EQ(ranged, asked);
    }
}

// Each way the patch cannot be made: patchFromLocal says so, and the caller
// fetches the file whole. Those that write every byte (a lying index, an old
// copy the player changed) show only in the final digest.
TEST_F(Patch, GivesUpOrShowsInTheDigestWhenSomethingIsWrong) {
    const std::string v2 = scattered();
    const std::string d2 = testenv::sha256Hex(v2);
    std::string lying = indexOf(v2);
    {
        // The first chunk claims the digest of the old content's second one.
        update::ChunkIndex oldIndex, newIndex;
        std::string why;
        ASSERT_TRUE(update::parseChunkIndex(indexOf(v1), v1.size(), oldIndex, why));
        ASSERT_TRUE(update::parseChunkIndex(lying, v2.size(), newIndex, why));
        newIndex.chunks[0] = oldIndex.chunks[1];
        newIndex.chunks[1].length = oldIndex.chunks[0].length + newIndex.chunks[1].length -
                                    oldIndex.chunks[1].length;
        lying = update::writeChunkIndex(v2.size(), newIndex.chunks);
    }
    std::string playerEdit = v1;
    playerEdit[3000] ^= 0x20;
    const struct {
        const char* name;
        std::string fault;                         // a misbehaviour before the served folder
        std::function<void(const testenv::ServedFolder&)> serve;  // changes what is served
        std::string onDisk;                        // the old copy as it is on the disk
        bool vouched;                              // its record names v1
        bool writesAll;                            // every byte written, the digest tells
        const char* why;                           // a part of the reason given
    } cases[] = {
        {"no index", "", [&](auto& s) { s.remove(update::chunkIndexPath(d2)); }, v1, true, false,
         "404"},
        {"an index of another format", "",
         [&](auto& s) { s.put(update::chunkIndexPath(d2), std::string(4096, 'x')); }, v1, true,
         false, "format"},
        {"lengths that do not add up", "",
         [&](auto& s) {
             std::string text = indexOf(v2);
             text[update::chunkIndexHeaderSize + 4] ^= 1;  // the first group's length
             s.put(update::chunkIndexPath(d2), text);
         },
         v1, true, false, "longueurs"},
        {"an index for a longer content", "",
         [&](auto& s) { s.put(update::chunkIndexPath(d2), indexOf(v2 + "x")); }, v1, true, false,
         "taille"},
        {"nothing in common", "", [](auto&) {}, noise(6 << 20, 9), false, false, "commun"},
        {"ranges ignored", "_/norange/", [](auto&) {}, v1, true, false, "200"},
        {"a wrong Content-Range", "_/badrange/", [](auto&) {}, v1, true, false, "206"},
        {"ranges cut", "_/cutrange/30/", [](auto&) {}, v1, true, false, "coupé"},
        {"a chunk digest that lies", "", [&](auto& s) { s.put(update::chunkIndexPath(d2), lying); },
         v1, true, true, ""},
        {"the old copy changed by the player", "", [](auto&) {}, playerEdit, true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ServedFolder served("delta-fault");
        publish(served, v1);
        publish(served, v2);
        c.serve(served);
        const std::string base = testenv::httpBase() + c.fault +
                                 served.url().substr(testenv::httpBase().size());
        launcher::LocalSource source = vouched(local(c.onDisk), v1);
        if (!c.vouched) source.sha256.clear();
        const Patched p = patch(base, v2, {source});
        EXPECT_EQ(p.ok, c.writesAll) << p.report.why;
        if (c.writesAll) {
            EXPECT_EQ(p.written.size(), v2.size());
            EXPECT_NE(p.digest, d2);
        } else {
            EXPECT_NE(p.report.why.find(c.why), std::string::npos) << p.report.why;
        }
        // A refused answer may have been sent and not read.
        EXPECT_LE(p.report.fetched, sentBytes(served, p.report.fetched));
    }
}

}  // namespace
