// play against the test server, on a detached thread as the window starts it:
// an up-to-date version, only what differs fetched with its status line and
// progress, the worker's row found again, the two endings of the worker and
// the launch of the demo game (normal and console builds), and what starts
// without a manifest.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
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

TEST_F(PlayTest, AnUpToDateVersionFetchesNothingDeletesStaleFilesAndStarts) {
    const std::string v = "1.4.0";
    const Files current = {{"sylva.exe", game}, {"data/levels/one.bin", noise(3000, 1)},
                           {"data/my song.ogg", noise(700, 2)}};
    const update::Manifest s = publish(v, current, 42);
    update::Manifest old = manifestOf(current, 41);
    old.files["old/stale.bin"] = entryOf("stale");
    Files onDisk = current;
    onDisk["old/stale.bin"] = "stale";
    onDisk["saves/slot1.sav"] = "the player's own file";  // never recorded
    installLocally(v, onDisk, old);

    const Seen seen = runPlay(row(v, true, true), false);

    EXPECT_EQ(served->requests(), std::vector<std::string>{"versions/" + v + ".txt"});
    EXPECT_FALSE(anyContains(seen.statuses, L"Téléchargement de"));
    EXPECT_FALSE(testenv::exists(file(v, "old/stale.bin")));
    EXPECT_EQ(content(v, "saves/slot1.sav"), "the player's own file");
    EXPECT_EQ(record(v), update::write(s));
    EXPECT_FALSE(testenv::exists(launcher::temporaryFor(folder(v) + L"installed.txt")));
    expectStarted(v, L"sylva.exe", "normal");
    // keepOpen off: the launcher is asked to close, busy cleared before.
    EXPECT_TRUE(seen.closed);
    EXPECT_FALSE(seen.busyAtClose);
    EXPECT_FALSE(seen.busyAtEnd);
    EXPECT_EQ(seen.finalStatus, L"Démarrage de " + widen(v) + L"...");
    const std::string logged = lastLogLine();
    EXPECT_NE(logged.find("  partie de 1.4.0 : 3 fichiers vérifiés, 0 sur 0 téléchargés, 0 octets, "),
              std::string::npos) << logged;
    const std::string started = " s ; sylva.exe démarré";
    ASSERT_GT(logged.size(), started.size());
    EXPECT_EQ(logged.substr(logged.size() - started.size()), started);
}

TEST_F(PlayTest, OnlyWhatDiffersIsFetchedWithItsStatusLine) {
    oneAtATime();  // the order of the requests and of the progress below
    const std::string v = "2.0.0";
    const Files current = {
        {"a.bin", noise(1000, 3)},        // as recorded: kept
        {"b.bin", noise(1100, 4)},        // recorded with another digest: fetched
        {"c.bin", noise(1200, 5)},        // removed by hand: fetched
        {"d.bin", noise(1300, 6)},        // changed on disk, same size: trusted
        {"e.bin", noise(1400, 7)},        // on disk with another size: fetched
        {"new/f.bin", noise(150000, 8)},  // not recorded: fetched, in pieces
        {"sylva.exe", game}};
    const update::Manifest s = publish(v, current, 7);
    update::Manifest old = manifestOf(current, 6);
    old.files["b.bin"] = entryOf("older b");
    old.files.erase("new/f.bin");
    Files onDisk = current;
    onDisk["b.bin"] = "older b";
    onDisk.erase("c.bin");
    onDisk["d.bin"] = noise(1300, 60);
    onDisk["e.bin"] = "short";
    onDisk.erase("new/f.bin");
    installLocally(v, onDisk, old);
    setKeepOpen(true);
    // Slow answers keep each status on screen long enough to be seen.
    useBase(faulty("_/slow/300/"));

    const Seen seen = runPlay(row(v, true, false), false);

    const std::vector<std::string> expected = {
        "versions/" + v + ".txt",          "files/" + s.files.at("b.bin").sha256,
        "files/" + s.files.at("c.bin").sha256, "files/" + s.files.at("e.bin").sha256,
        "files/" + s.files.at("new/f.bin").sha256};
    EXPECT_EQ(served->requests(), expected);
    std::vector<std::wstring> downloads;
    for (const auto& t : seen.statuses)
        if (t.compare(0, 18, L"Téléchargement de ") == 0) downloads.push_back(t);
    const std::vector<std::wstring> texts = {
        L"Téléchargement de 2.0.0 : 1/4  b.bin", L"Téléchargement de 2.0.0 : 2/4  c.bin",
        L"Téléchargement de 2.0.0 : 3/4  e.bin", L"Téléchargement de 2.0.0 : 4/4  new/f.bin"};
    EXPECT_EQ(downloads, texts);
    // Progress follows the pieces: within 0..1 and never going back; when a
    // file's status shows, it holds the bytes of the files before it.
    float last = -1.0f;
    for (float p : seen.progress) {
        if (p < 0.0f) continue;
        EXPECT_LE(p, 1.0f);
        EXPECT_GE(p, last);
        last = p;
    }
    const std::vector<std::string> order = {"b.bin", "c.bin", "e.bin", "new/f.bin"};
    unsigned long long total = 0, before = 0;
    for (const auto& p : order) total += current.at(p).size();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto frame = std::find_if(seen.frames.begin(), seen.frames.end(),
                                        [&](const auto& f) { return f.first == texts[i]; });
        ASSERT_NE(frame, seen.frames.end());
        const unsigned long long size = current.at(order[i]).size();
        EXPECT_GE(frame->second, static_cast<float>(before) / static_cast<float>(total)) << i;
        EXPECT_LE(frame->second, static_cast<float>(before + size) / static_cast<float>(total)) << i;
        before += size;
    }
    EXPECT_GT(last, 0.0f);

    for (const auto& f : current)
        if (f.first != "d.bin") {
            EXPECT_TRUE(content(v, f.first) == f.second) << f.first;
        }
    EXPECT_TRUE(content(v, "d.bin") == noise(1300, 60));
    EXPECT_EQ(record(v), update::write(s));
    EXPECT_TRUE(partFiles(folder(v)).empty());

    // keepOpen on: the status says so, the row is installed, busy is clear.
    expectStarted(v, L"sylva.exe", "normal");
    EXPECT_FALSE(seen.closed);
    EXPECT_EQ(seen.finalStatus, L"2.0.0 a démarré.");
    EXPECT_FALSE(seen.busyAtEnd);
    EXPECT_TRUE(rowInstalled(v));
}

TEST_F(PlayTest, NoBytesToFetchGiveZeroProgressNotADivisionByZero) {
    const std::string v = "2.1.0";
    const update::Manifest s = publish(v, {{"sylva.exe", game}, {"empty.dat", ""}}, 1);
    installLocally(v, {{"sylva.exe", game}}, manifestOf({{"sylva.exe", game}}, 0));
    setKeepOpen(true);
    useBase(faulty("_/slow/300/"));

    const Seen seen = runPlay(row(v, true, true), false);

    ASSERT_TRUE(anyContains(seen.statuses, L"Téléchargement de 2.1.0 : 1/1  empty.dat"));
    for (float p : seen.progress) {
        EXPECT_FALSE(std::isnan(p));
        EXPECT_TRUE(p == 0.0f || p == -1.0f) << p;
    }
    EXPECT_TRUE(testenv::exists(file(v, "empty.dat")));
    EXPECT_EQ(record(v), update::write(s));
    EXPECT_EQ(seen.finalStatus, L"2.1.0 a démarré.");
    gameReport();
}

// The rows may be replaced while the worker runs: it finds its row again by
// its version text when it ends, and touches no other row.
TEST_F(PlayTest, TheWorkerFindsItsRowByVersionTextWhenItEnds) {
    const std::string v = "2.2.0";
    publish(v, {{"sylva.exe", game}, {"x.bin", noise(500, 9)}}, 1);
    setKeepOpen(true);
    useBase(faulty("_/slow/300/"));
    const launcher::Row mine = row(v, true, false);

    bool replaced = false;
    const Seen seen = runPlay(mine, false, [&](const std::wstring& text) {
        if (replaced || text.compare(0, 18, L"Téléchargement de ") != 0) return;
        launcher::Row other;
        other.version.text = "9.9.9";
        launcher::Row again = mine;
        auto s = launcher::shared.lock();
        s->rows = {other, again, other};
        replaced = true;
    });

    ASSERT_TRUE(replaced);
    EXPECT_EQ(seen.finalStatus, L"2.2.0 a démarré.");
    auto s = launcher::shared.lock();
    ASSERT_EQ(s->rows.size(), 3u);
    EXPECT_FALSE(s->rows[0].installed);
    EXPECT_TRUE(s->rows[1].installed);
    EXPECT_FALSE(s->rows[2].installed);
    s->rows.clear();
}

TEST_F(PlayTest, TheConsoleBuildStartsFromTheVersionFolder) {
    const std::string console = demoGame(L"sylva.console.exe");
    ASSERT_FALSE(console.empty());
    const std::string v = "9.0.0";
    publish(v, {{"sylva.exe", game}, {"sylva.console.exe", console}}, 1);
    const Seen seen = runPlay(row(v, true, false), true);
    EXPECT_TRUE(seen.closed);
    EXPECT_FALSE(seen.busyAtClose);
    expectStarted(v, L"sylva.console.exe", "console");
}

TEST_F(PlayTest, AGameThatCannotStartFails) {
    // No console build in the version: the update succeeds, the start fails,
    // and the row stays installed (record and sylva.exe are there).
    const std::string v = "9.1.0";
    publish(v, {{"sylva.exe", game}}, 1);
    Seen seen = runPlay(row(v, true, false), true);
    EXPECT_FALSE(seen.closed);
    EXPECT_EQ(seen.finalStatus, L"Échec : impossible de lancer sylva.console.exe");
    EXPECT_FALSE(seen.busyAtEnd);
    EXPECT_TRUE(rowInstalled(v));
    EXPECT_FALSE(testenv::exists(report));

    // An installed version whose game was deleted, server unreachable: the
    // start fails and the row no longer shows as installed.
    const std::string w = "9.2.0";
    installLocally(w, {{"data.bin", "d"}}, manifestOf({{"sylva.exe", game}, {"data.bin", "d"}}, 1));
    useBase("http://127.0.0.1:1/");
    seen = runPlay(row(w, true, true), false);
    EXPECT_EQ(seen.finalStatus, L"Échec : impossible de lancer sylva.exe");
    EXPECT_FALSE(rowInstalled(w));
    EXPECT_FALSE(seen.busyAtEnd);
}

// Without a usable manifest an installed version starts as it is, and one that
// is not installed fails with the fetch's sentence or "illisible". The status
// line names the manifest by its path, never by a URL that may hold an
// account, and says what a system error means rather than its number.
TEST_F(PlayTest, WithoutAManifestOnlyAnInstalledVersionStarts) {
    const std::string closed = "http://127.0.0.1:1/";
    const std::string account = "http://player:s3cr3tpw@" + served->url().substr(7);
    enum Why { unreachable, missing, unreadable };
    struct Case {
        const char* what;
        const char* manifest;  // served text, or null for none
        std::string base;      // empty: the served folder
        bool published;
        Why why;
    };
    const Case cases[] = {
        {"server unreachable", "version 1\n", closed, true, unreachable},
        {"manifest missing", nullptr, "", true, missing},
        {"manifest missing behind an account", nullptr, account, true, missing},
        {"manifest unparsable", "version 1\nfile 12 sylva.exe\n", "", true, unreadable},
        {"manifest empty", "", "", true, unreadable},
        {"not published", "version 1\n", "", false, unreadable},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fresh = "5.0." + std::to_string(n);
        const std::string installed = "5.1." + std::to_string(n++);
        for (const std::string& v : {fresh, installed})
            if (c.manifest) served->put("versions/" + v + ".txt", c.manifest);
        const std::string base = c.base.empty() ? served->url() : c.base;
        useBase(base);
        const update::Manifest old = manifestOf({{"sylva.exe", game}, {"stale.bin", "s"}}, 1);
        installLocally(installed, {{"sylva.exe", game}, {"stale.bin", "s"}}, old);

        Seen seen = runPlay(row(fresh, c.published, false), false);
        const std::wstring manifest = L"versions/" + widen(fresh) + L".txt";
        if (c.why == unreachable) {
            EXPECT_EQ(seen.finalStatus,
                      L"Échec : impossible de joindre le serveur pour " + manifest + L" (connexion refusée)");
        } else if (c.why == missing) {
            EXPECT_EQ(seen.finalStatus, L"Échec : " + manifest + L" a répondu 404");
        } else {
            EXPECT_EQ(seen.finalStatus,
                      L"Échec : le manifeste de " + widen(fresh) + L" est illisible");
        }
        // The log says whether the manifest was asked for at all, and keeps
        // the account out like the window.
        const std::string logged = lastLogLine();
        EXPECT_NE(logged.find(c.published ? "manifeste non utilisé (" : "manifeste non demandé (" + fresh),
                  std::string::npos)
            << logged;
        EXPECT_EQ(logged.find("s3cr3tpw"), std::string::npos) << logged;
        EXPECT_EQ(seen.finalStatus.find(L"s3cr3tpw"), std::wstring::npos);
        EXPECT_FALSE(seen.busyAtEnd);
        EXPECT_FALSE(seen.closed);
        EXPECT_FALSE(testenv::exists(folder(fresh)));

        seen = runPlay(row(installed, c.published, true), false);
        EXPECT_TRUE(seen.closed);
        EXPECT_FALSE(seen.busyAtClose);
        EXPECT_EQ(record(installed), update::write(old));
        EXPECT_EQ(content(installed, "stale.bin"), "s");
        expectStarted(installed, L"sylva.exe", "normal");
    }
}
