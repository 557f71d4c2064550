// play across runs and transfers: a run killed in the middle of a file, big
// files resumed from their kept temporary file, the record rewritten while
// files land, contents copied from another installed version, and the
// connections of a whole install.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "launcher/core/files.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/play_fixture.h"
#include "tests/win32/support/test_env.h"
#include "update/manifest.h"
#include "update/protocol.h"

using namespace playtest;

// The process ends in the middle of a file: every game file is wholly old or
// wholly new, and the next run completes the version.
TEST_F(PlayTest, ARunKilledInTheMiddleOfAFileIsCompletedByTheNextOne) {
    // The requests of the second run below, in order; a file big enough for
    // several progress reports (at most four a second) while it downloads.
    oneAtATime();
    const std::string v = "8.0.0";
    const std::string gameOld = game + "old build";
    const std::string gameNew = game + "new build";
    const Files current = {{"a.bin", noise(5000, 30)}, {"big.bin", noise(64u << 20, 31)},
                           {"sylva.exe", gameNew}};
    const Files previous = {{"a.bin", noise(4000, 32)}, {"big.bin", noise(3000, 33)},
                            {"sylva.exe", gameOld}};
    const update::Manifest s = publish(v, current, 2);
    const update::Manifest old = manifestOf(previous, 1);
    installLocally(v, previous, old);
    unsigned long long total = 0;
    for (const auto& f : current) total += f.second.size();
    const double halfway = (5000.0 + (32u << 20)) / static_cast<double>(total);

    const std::wstring ready = homeDir->path() + L"stopped";
    const std::wstring helper = ownFolder() + L"play_until.exe";
    Child child;
    ASSERT_TRUE(child.start(helper, L"\"" + helper + L"\" \"" + launcher::startup.home + L"\\\" " + widen(v) +
                                        L" \"" + ready + L"\" \"  big.bin\" " + std::to_wstring(halfway)));
    ASSERT_TRUE(testenv::waitFor([&] { return testenv::exists(ready); }, std::chrono::seconds(60)));
    // The frozen worker still holds its part file open: ask only its size.
    WIN32_FILE_ATTRIBUTE_DATA part;
    ASSERT_TRUE(GetFileAttributesExW(launcher::temporaryFor(file(v, "big.bin")).c_str(), GetFileExInfoStandard,
                                     &part));
    EXPECT_GT(part.nFileSizeLow, 0u);
    EXPECT_LT(part.nFileSizeLow, current.at("big.bin").size());
    child.end();

    for (const auto& f : current) {
        const std::string now = content(v, f.first);
        EXPECT_TRUE(now == f.second || now == previous.at(f.first)) << f.first << " is torn";
    }
    EXPECT_TRUE(content(v, "big.bin") == previous.at("big.bin"));
    EXPECT_TRUE(content(v, "sylva.exe") == gameOld);
    EXPECT_EQ(record(v), update::write(old));
    EXPECT_FALSE(testenv::exists(report));
    EXPECT_TRUE(launcher::unfinishedIn(folder(v)));

    setKeepOpen(true);
    const std::size_t mark = served->requests().size();
    const Seen seen = runPlay(row(v, true, true), false);
    EXPECT_EQ(seen.finalStatus, L"8.0.0 a démarré.");
    // a.bin, placed before the kill, is known from the pending list: only
    // the rest of big.bin and what came after it are fetched.
    const std::vector<std::string> fetched = {"versions/" + v + ".txt",
                                              "files/" + s.files.at("big.bin").sha256,
                                              "files/" + s.files.at("sylva.exe").sha256};
    EXPECT_EQ(requestsFrom(mark), fetched);
    for (const auto& f : current) EXPECT_TRUE(content(v, f.first) == f.second) << f.first;
    EXPECT_EQ(record(v), update::write(s));
    EXPECT_TRUE(partFiles(folder(v)).empty());
    EXPECT_FALSE(launcher::unfinishedIn(folder(v)));
    expectStarted(v, L"sylva.exe", "normal");
}

// A big file's transfer that stopped short resumes from its kept temporary
// file, and heals within the run whatever the server answers: a 206 sends
// the rest (or more, from an earlier byte: what is held is skipped), a 200
// the whole again; a 206 that cannot follow the kept bytes (from a later
// byte, another total) drops them and the whole file is fetched; a range or a
// body without a length that ends short is a cut, and the rest is asked next;
// kept bytes whose digest then fails are fetched again whole, once. A
// temporary file kept for another digest is started afresh. The progress
// starts from what is kept.
TEST_F(PlayTest, ABigFileResumesFromItsKeptTemporaryFile) {
    const std::string big = noise(2u << 20, 100), other = noise(2u << 20, 101);
    const std::string digest = testenv::sha256Hex(big);
    struct Case {
        const char* what;
        std::string keptFor;  // the digest the kept temporary file says it is for
        std::string keptBytes;
        const char* prefix;               // misbehaviour of the server
        std::vector<std::string> ranges;  // the Range headers sent, in order
        std::size_t asked;                // requests for the content
    };
    const std::string held = big.substr(0, 700000);
    std::string damaged = held;
    damaged[1234] ^= 0x20;
    const Case cases[] = {
        {"206 with the rest", digest, held, "", {"bytes=700000-"}, 1},
        {"200 with the whole", digest, held, "_/norange/", {"bytes=700000-"}, 1},
        {"kept for another digest", testenv::sha256Hex(other), other.substr(0, 700000), "", {}, 1},
        {"206 of the whole from byte 0", digest, held, "_/rangefrom/0/", {"bytes=700000-"}, 1},
        {"206 from an earlier byte", digest, held, "_/rangefrom/300000/", {"bytes=700000-"}, 1},
        {"206 from a later byte", digest, held, "_/rangefrom/900000/", {"bytes=700000-"}, 2},
        {"206 of another total", digest, held, "_/rangetotal/5/", {"bytes=700000-"}, 2},
        {"206 shorter than asked", digest, held, "_/times/1/_/rangeend/1500000/",
         {"bytes=700000-", "bytes=1500000-"}, 2},
        {"no length, cut short", "", "", "_/times/1/_/nolength/_/cut/900000/", {"bytes=900000-"}, 2},
        {"kept bytes damaged", digest, damaged, "", {"bytes=700000-"}, 2},
        {"kept file of zeros, whole length", digest, std::string(big.size(), '\0'), "", {}, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "12.0." + std::to_string(n++);
        const update::Manifest s = publish(v, {{"sylva.exe", game}, {"big.pak", big}}, 1);
        installLocally(v, {{"sylva.exe", game}}, manifestOf({{"sylva.exe", game}}, 0));
        const std::wstring temporary = launcher::temporaryFor(file(v, "big.pak"));
        testenv::writeFile(temporary, c.keptBytes);
        testenv::writeFile(temporary + L"~", c.keptFor);
        useBase(c.prefix[0] ? faulty(c.prefix) : served->url());
        const std::size_t ranges = served->ranges().size();
        const std::size_t mark = served->requests().size();
        setKeepOpen(true);

        const Seen seen = runPlay(row(v, true, true), false);

        EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
        EXPECT_TRUE(content(v, "big.pak") == big);
        const auto after = served->ranges();
        ASSERT_EQ(after.size(), ranges + c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            EXPECT_NE(after[ranges + i].find(c.ranges[i]), std::string::npos) << after[ranges + i];
        std::size_t asked = 0;
        for (const auto& r : requestsFrom(mark)) asked += r == "files/" + digest;
        EXPECT_EQ(asked, c.asked);
        // The bar starts from the bytes kept for this content.
        const auto first = std::find_if(seen.frames.begin(), seen.frames.end(), [](const auto& f) {
            return f.first.compare(0, 18, L"Téléchargement de ") == 0;
        });
        ASSERT_NE(first, seen.frames.end());
        const float kept = c.keptFor == digest ? static_cast<float>(c.keptBytes.size()) / big.size() : 0.0f;
        EXPECT_NEAR(first->second, kept, 0.001f);
        EXPECT_TRUE(partFiles(folder(v)).empty());
        // (A manifest sent without a length lists its files, not its number.)
        update::Manifest recorded;
        EXPECT_TRUE(update::parse(record(v), recorded));
        EXPECT_TRUE(recorded.files == s.files);
        gameReport();
        DeleteFileW((folder(v) + L"installed.txt").c_str());
    }
}

// A big file cut on every attempt asks each time for the rest; what it had
// stays for the next run, which asks only for what is still missing.
TEST_F(PlayTest, ACutBigFileKeepsWhatItHadForTheNextRun) {
    const std::string v = "12.1.0";
    const std::string big = noise(5u << 20, 110);  // the only file longer than the cut
    const update::Manifest s = publish(v, {{"sylva.exe", game}, {"big.pak", big}}, 1);
    const std::string base = faulty("_/cut/900000/");
    useBase(base);
    Seen seen = runPlay(row(v, true, false), false);
    EXPECT_EQ(seen.finalStatus, L"Échec : téléchargement de big.pak coupé");
    const std::vector<std::string> ranges = served->ranges();
    ASSERT_EQ(ranges.size(), 3u);  // each retry asks for the rest
    EXPECT_NE(ranges[0].find("bytes=900000-"), std::string::npos) << ranges[0];
    EXPECT_NE(ranges[2].find("bytes=2700000-"), std::string::npos) << ranges[2];
    EXPECT_TRUE(testenv::readWhole(launcher::temporaryFor(file(v, "big.pak"))) == big.substr(0, 3600000));

    useBase(served->url());
    setKeepOpen(true);
    seen = runPlay(row(v, true, true), false);
    EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
    EXPECT_TRUE(content(v, "big.pak") == big);
    ASSERT_EQ(served->ranges().size(), 4u);
    EXPECT_NE(served->ranges().back().find("bytes=3600000-"), std::string::npos);
    EXPECT_TRUE(partFiles(folder(v)).empty());
    gameReport();
}

// The record follows the files placed during a long update, not only at its
// end: by the start of the fifth of five slow files, a rewrite (at most every
// two seconds) lists some of the first four.
TEST_F(PlayTest, TheRecordIsRewrittenWhileFilesLand) {
    oneAtATime();
    const std::string v = "17.0.0";
    Files current;
    for (int i = 1; i <= 5; ++i) current["f" + std::to_string(i)] = noise(1000, 400 + i);
    const update::Manifest s = publish(v, current, 1);
    installLocally(v, {}, update::Manifest());
    useBase(faulty("_/slow/800/"));
    int placedAtFifth = -1;
    runPlay(row(v, true, false), false, [&](const std::wstring& text) {
        if (text.find(L" : 5/5  ") == std::wstring::npos) return;
        placedAtFifth = recordedAsServer(record(v), s, [&](const std::string& p) { return content(v, p); });
    });
    EXPECT_GE(placedAtFifth, 1);
    EXPECT_LE(placedAtFifth, 4);
    EXPECT_EQ(record(v), update::write(s));
}

// Contents that another installed version holds are copied, hashed on the
// way: a match is not fetched; a file of the right size with other bytes, or
// a missing one, is. Two entries of one content are fetched once.
TEST_F(PlayTest, ContentsOnDiskAreCopiedNotFetched) {
    const std::string same = noise(70000, 80), changed = noise(3000, 81), missing = noise(4000, 82);
    const std::string twin = noise(5000, 83);
    publish("11.0.0", {{"sylva.exe", game}, {"same.bin", same}, {"data/changed.bin", changed},
                       {"missing.bin", missing}}, 1);
    const update::Manifest older =
        manifestOf({{"sylva.exe", game}, {"same.bin", same}, {"data/changed.bin", changed},
                    {"missing.bin", missing}}, 1);
    installLocally("11.0.0", {{"sylva.exe", game}, {"same.bin", same}, {"data/changed.bin", noise(3000, 90)}},
                   older);  // changed.bin has other bytes of its size; missing.bin is gone

    const Files next = {{"sylva.exe", game},          {"renamed/same.bin", same},
                        {"data/changed.bin", changed}, {"missing.bin", missing},
                        {"one.bin", twin},             {"two.bin", twin}};
    const update::Manifest s = publish("11.1.0", next, 2);
    setKeepOpen(true);
    const std::size_t mark = served->requests().size();
    const Seen seen = runPlay(row("11.1.0", true, false), false);

    EXPECT_EQ(seen.finalStatus, L"11.1.0 a démarré.");
    std::vector<std::string> asked = requestsFrom(mark);
    std::sort(asked.begin(), asked.end());
    std::vector<std::string> expected = {"versions/11.1.0.txt", "files/" + s.files.at("data/changed.bin").sha256,
                                         "files/" + s.files.at("missing.bin").sha256,
                                         "files/" + s.files.at("one.bin").sha256};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);
    for (const auto& f : next) EXPECT_TRUE(content("11.1.0", f.first) == f.second) << f.first;
    EXPECT_EQ(record("11.1.0"), update::write(s));
    EXPECT_TRUE(partFiles(folder("11.1.0")).empty());
    EXPECT_TRUE(content("11.0.0", "same.bin") == same);  // the source is left as it was
    gameReport();
}

// A whole install of many files over HTTPS opens no more connections than
// the transfers it runs at once.
TEST_F(PlayTest, AWholeInstallUsesAtMostThePoolsConnections) {
    const std::string v = "16.0.0";
    Files current = {{"sylva.exe", game}};
    for (int i = 0; i < 200; ++i) current["d/f" + std::to_string(i)] = noise(3000, 300 + i);
    const update::Manifest s = publish(v, current, 1);
    useBase(served->url(testenv::httpsBase()));
    setKeepOpen(true);
    const Seen seen = runPlay(row(v, true, false), false);
    EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
    EXPECT_EQ(record(v), update::write(s));
    EXPECT_GE(served->connections(), 1);
    EXPECT_LE(served->connections(), 8);
    EXPECT_EQ(served->requests().size(), current.size() + 1);
    gameReport();
}
