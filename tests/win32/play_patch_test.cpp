// play with big files changed in a few places: the new file built from the
// old bytes on the disk and the byte ranges it lacks, from this folder, from
// another installed version, or from a kept temporary file; and every way that
// cannot be done, after which the file is fetched whole, once. Each case ends
// with the manifest's exact bytes on disk, the record right, and the bytes the
// server says it sent.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/files.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/play_fixture.h"
#include "tests/win32/support/test_env.h"
#include "update/chunk_index.h"
#include "update/chunking.h"
#include "update/manifest.h"
#include "update/protocol.h"

using namespace playtest;

namespace {

// Bytes that repeat nowhere (testenv::noise repeats every 16 MiB).
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t j = 0; j < 8 && i + j < n; ++j) bytes[i + j] = static_cast<char>(word >> (8 * j));
    }
    return bytes;
}

// The chunk index the publisher writes for `content`.
std::string indexOf(const std::string& content) {
    std::vector<update::Chunk> chunks;
    std::size_t at = 0;
    for (std::uint64_t length : update::cutIntoChunks(content)) {
        chunks.push_back({static_cast<std::uint32_t>(length),
                          update::chunkDigestFromHex(testenv::sha256Hex(content.substr(at, length)))});
        at += length;
    }
    return update::writeChunkIndex(content.size(), chunks);
}

// The same index, but its first chunk claims the digest and length of the
// old content's second one: a patch then copies the wrong bytes.
std::string lyingIndexOf(const std::string& content, const std::string& old) {
    update::ChunkIndex oldIndex, newIndex;
    std::string why;
    update::parseChunkIndex(indexOf(old), old.size(), oldIndex, why);
    update::parseChunkIndex(indexOf(content), content.size(), newIndex, why);
    newIndex.chunks[1].length = newIndex.chunks[0].length + newIndex.chunks[1].length - oldIndex.chunks[1].length;
    newIndex.chunks[0] = oldIndex.chunks[1];
    return update::writeChunkIndex(content.size(), newIndex.chunks);
}

// What the server sent for one path: each answer's bytes (sent.log).
struct Sent {
    std::vector<unsigned long long> answers;
    unsigned long long total() const {
        unsigned long long sum = 0;
        for (auto n : answers) sum += n;
        return sum;
    }
};

}  // namespace

class PatchTest : public PlayTest {
protected:
    const std::string v = "9.0.0";
    const std::string old = randomBytes(6 << 20, 1);
    const std::string edit = randomBytes(4096, 5);

    // The old content with three places overwritten (each seed its own bytes).
    std::string scattered(unsigned seed = 2) const {
        const std::string bytes = randomBytes(4096, seed);
        std::string text = old;
        for (std::size_t at : {200000u, 2500000u, 5000000u}) text.replace(at, bytes.size(), bytes);
        return text;
    }
    // Publishes `pak` as data/game.pak of `version`, with the indexes.
    update::Manifest publishPak(const std::string& version, const std::string& pak, int number) {
        const update::Manifest m = publish(version, {{"sylva.exe", game}, {"data/game.pak", pak}}, number);
        served->put(update::chunkIndexPath(testenv::sha256Hex(pak)), indexOf(pak));
        return m;
    }
    // What the server sent for the path, since line `mark` of its log.
    Sent sentFor(const std::string& path, std::size_t mark) const {
        testenv::waitFor([&] { return lines().size() > mark; }, std::chrono::seconds(5));
        Sent sent;
        const auto all = lines();
        for (std::size_t i = mark; i < all.size(); ++i) {
            std::istringstream in(all[i]);
            std::string p;
            unsigned long long n = 0;
            in >> p >> n;
            if (p == "/" + servedName() + "/" + path) sent.answers.push_back(n);
        }
        return sent;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(testenv::readWhole(served->path() + L"sent.log"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    std::string servedName() const {
        const std::string url = served->url();
        const std::string rest = url.substr(testenv::httpBase().size());
        return rest.substr(0, rest.size() - 1);
    }
};

// The new file comes from the old one on the disk and the ranges it lacks.
TEST_F(PatchTest, ABigFileIsBuiltFromItsOldBytes) {
    const std::string inserted = old.substr(0, 3000000) + edit + old.substr(3000000);
    const std::string appended = old + randomBytes(1 << 20, 3);
    const unsigned long long chunk = update::chunkLengths.maximum;
    const struct {
        const char* name;
        std::string pak;
        const char* from;          // "here", "other" (another installed version), "kept"
        unsigned long long most;   // content bytes the server may send
    } cases[] = {
        {"scattered overwrites, in place", scattered(), "here", 3 * 3 * chunk},
        {"an insertion, in place", inserted, "here", 3 * chunk},
        {"an append, in place", appended, "here", (1 << 20) + 2 * chunk},
        {"from another installed version", scattered(3), "other", 3 * 3 * chunk},
        {"from a kept temporary file and the old copy", scattered(4), "kept", 2 * 3 * chunk},
    };
    int number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string here = std::string(c.from) == "other" ? "9.1.0" : v;
        const update::Manifest before = publishPak(v, old, number++);
        const std::string d2 = testenv::sha256Hex(c.pak);
        if (std::string(c.from) == "other") {
            installLocally(v, {{"sylva.exe", game}, {"data/game.pak", old}}, before);
            publishPak(here, c.pak, number++);
        } else {
            installLocally(v, {{"sylva.exe", game}, {"data/game.pak", old}}, before);
            publishPak(v, c.pak, number++);
        }
        if (std::string(c.from) == "kept") {
            // An earlier run stopped after the first 2 MiB of the new file.
            const std::wstring temp = launcher::temporaryFor(file(v, "data/game.pak"));
            testenv::writeFile(temp, c.pak.substr(0, 2 << 20));
            testenv::writeFile(temp + L"~", d2);
        }
        setKeepOpen(true);
        const std::size_t mark = lines().size();
        const Seen seen = runPlay(row(here, true, here == v), false);
        EXPECT_EQ(seen.finalStatus, launcher::widen(here) + L" a démarré.");
        EXPECT_TRUE(content(here, "data/game.pak") == c.pak);
        EXPECT_NE(record(here).find("file " + d2 + " " + std::to_string(c.pak.size()) + " data/game.pak"),
                  std::string::npos);
        const Sent content = sentFor(update::contentPath(d2), mark);
        EXPECT_GT(content.total(), 0u);
        EXPECT_LE(content.total(), c.most);
        EXPECT_TRUE(partFiles(folder(here)).empty());
        const std::string log = lastLogLine();
        EXPECT_NE(log.find("repris du disque"), std::string::npos) << log;
        EXPECT_NE(log.find("data/game.pak"), std::string::npos) << log;
        if (here != v) launcher::deleteTree(folder(here));
    }
}

// Whatever goes wrong, the file is fetched whole, once, and is right.
TEST_F(PatchTest, EveryFailureFallsBackToOneWholeFetch) {
    const std::string pak = scattered();
    const std::string d2 = testenv::sha256Hex(pak);
    std::string playerEdit = old;
    playerEdit[4000000] ^= 0x20;
    std::string lengths = indexOf(pak);
    lengths[update::chunkIndexHeaderSize + 4] ^= 1;  // the first group's length
    const struct {
        const char* name;
        const char* fault;  // before the served folder
        std::function<void()> serve;
        std::string onDisk;
        const char* why;    // in the log line
    } cases[] = {
        {"no index", "", [&] { served->remove(update::chunkIndexPath(d2)); }, old, "404"},
        {"a malformed index", "", [&] { served->put(update::chunkIndexPath(d2), std::string(5000, 'x')); }, old,
         "format"},
        {"lengths that do not add up", "", [&] { served->put(update::chunkIndexPath(d2), lengths); }, old,
         "longueurs"},
        {"ranges ignored", "_/norange/", [] {}, old, "200"},
        {"a wrong Content-Range", "_/badrange/", [] {}, old, "206"},
        {"ranges cut, retried", "_/cutrange/30/", [] {}, old, "coupé"},
        {"a chunk digest that lies", "", [&] { served->put(update::chunkIndexPath(d2), lyingIndexOf(pak, old)); },
         old, "empreinte"},
        {"the old copy changed by the player", "", [] {}, playerEdit, "empreinte"},
    };
    int number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const update::Manifest before = publishPak(v, old, number++);
        installLocally(v, {{"sylva.exe", game}, {"data/game.pak", c.onDisk}}, before);
        publishPak(v, pak, number++);
        c.serve();
        useBase(std::string(c.fault).empty() ? served->url() : faulty(c.fault));
        setKeepOpen(true);
        const std::size_t mark = lines().size();
        const Seen seen = runPlay(row(v, true, true), false);
        EXPECT_EQ(seen.finalStatus, launcher::widen(v) + L" a démarré.");
        EXPECT_TRUE(content(v, "data/game.pak") == pak);
        EXPECT_NE(record(v).find("file " + d2), std::string::npos);
        // One whole answer of the content, and whatever the patch cost first.
        const Sent sent = sentFor(update::contentPath(d2), mark);
        int whole = 0;
        for (auto n : sent.answers) whole += n == pak.size();
        EXPECT_EQ(whole, 1);
        EXPECT_LE(sent.total(), pak.size() + 3 * 3 * update::chunkLengths.maximum);
        const std::string log = lastLogLine();
        EXPECT_NE(log.find("en entier"), std::string::npos) << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;
        useBase(served->url());
    }
}
