// play killed at every moment that changes the disk: a helper process runs an
// update and ends itself just before its Nth flush, move or deletion, for
// every N until the update ends first. The record and the pending list it
// leaves never let the next run trust bytes the disk does not hold: the next
// complete run, to the same manifest or back to the one before, leaves
// exactly that manifest's files with their bytes, and nothing else recorded
// or on disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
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

using namespace playtest;

namespace {

// The files below `folder`, as manifest paths, sorted.
std::vector<std::string> pathsBelow(const std::wstring& folder) {
    std::vector<std::string> paths;
    for (const std::wstring& file : testenv::filesBelow(folder)) {
        std::string path = launcher::toUtf8(file.substr(folder.size()));
        std::replace(path.begin(), path.end(), '\\', '/');
        paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A copy of every file below `from` below `to`, folders made as needed.
void copyTree(const std::wstring& from, const std::wstring& to) {
    CreateDirectoryW(to.c_str(), nullptr);
    for (const std::wstring& file : testenv::filesBelow(from)) {
        const std::wstring copy = to + file.substr(from.size());
        for (std::size_t i = to.size(); i < copy.size(); ++i)
            if (copy[i] == L'\\') CreateDirectoryW(copy.substr(0, i).c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(file.c_str(), copy.c_str(), FALSE));
    }
}

}  // namespace

TEST_F(PlayTest, WhateverTheMomentOfAKillTheNextRunLeavesExactlyTheManifest) {
    // From `before` to `after`: a file changed at its size, one changed in
    // size, a stale file, a file that becomes a folder, a new big file (its
    // temporary file is kept for a resume).
    const Files before = {{"a.bin", noise(1000, 500)}, {"b.bin", noise(1500, 501)}, {"data", noise(400, 502)},
                          {"stale.bin", noise(300, 503)}, {"sylva.exe", game}};
    const Files after = {{"a.bin", noise(1000, 504)}, {"b.bin", noise(1600, 505)}, {"data/x.bin", noise(500, 506)},
                         {"new.pak", noise(1200000, 507)}, {"sylva.exe", game}};
    const std::wstring helper = ownFolder() + L"play_killed.exe";
    setKeepOpen(true);
    int kills = 0;
    bool ended = false;
    for (int n = 1; n < 100 && !ended; ++n) {
        SCOPED_TRACE("ended before call " + std::to_string(n));
        const std::string v = "20." + std::to_string(n) + ".0";
        publish(v, before, 1);
        installLocally(v, before, manifestOf(before, 1));
        publish(v, after, 2);
        Child child;
        ASSERT_TRUE(child.start(helper, L"\"" + helper + L"\" \"" + launcher::startup.home + L"\\\" " +
                                            widen(v) + L" " + std::to_wstring(n)));
        const long code = child.wait(60000);
        ASSERT_TRUE(code == 9 || code == 0) << "the helper ended with " << code;
        if (code == 0) {
            ended = true;
            gameReport();
        } else {
            ++kills;
        }
        // Each file is wholly as before or as after, never torn; anything
        // changed leaves the folder unfinished until a run completes.
        bool changed = false;
        for (const Files* side : {&before, &after})
            for (const auto& f : *side) {
                if (f.first == "data") continue;  // a file, then a folder
                const std::string now = content(v, f.first);
                const auto was = before.find(f.first);
                const auto will = after.find(f.first);
                EXPECT_TRUE((was != before.end() && now == was->second) ||
                            (will != after.end() && now == will->second) ||
                            !testenv::exists(file(v, f.first)))
                    << f.first << " is torn";
                if (was == before.end() ? testenv::exists(file(v, f.first)) : now != was->second) changed = true;
            }
        if (code == 9 && changed) {
            EXPECT_TRUE(launcher::unfinishedIn(folder(v)));
        }

        // The same state, then a complete run to the manifest it was going
        // to, and one back to the manifest before.
        const std::string back = "21." + std::to_string(n) + ".0";
        copyTree(folder(v), folder(back));
        for (const auto& run : {std::make_pair(v, &after), std::make_pair(back, &before)}) {
            SCOPED_TRACE(run.first);
            const update::Manifest wanted = publish(run.first, *run.second, 3);
            const Seen seen = runPlay(row(run.first, true, true), false);
            EXPECT_EQ(seen.finalStatus, widen(run.first) + L" a démarré.");
            gameReport();
            std::vector<std::string> expected = {"installed.txt"};
            for (const auto& f : *run.second) expected.push_back(f.first);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(pathsBelow(folder(run.first)), expected);
            for (const auto& f : *run.second) EXPECT_TRUE(content(run.first, f.first) == f.second) << f.first;
            EXPECT_EQ(record(run.first), update::write(wanted));
            EXPECT_FALSE(launcher::unfinishedIn(folder(run.first)));
        }
    }
    EXPECT_TRUE(ended) << "the update never ended before its Nth call";
    EXPECT_GE(kills, 10);
}
