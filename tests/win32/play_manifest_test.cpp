// play and the server's manifest: one that lists the record, hostile lines,
// a manifest cut short or whose end is not shown (nothing deleted), and a
// manifest of a hundred thousand files.
#include <gtest/gtest.h>

#include <windows.h>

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

// A manifest that cannot be placed is refused as soon as it is read, before
// anything changes: a path that names the record, or has it as its first
// folder, in any letter case; a file that is also another path's folder.
TEST_F(PlayTest, AManifestThatCannotBePlacedIsRefusedBeforeAnythingChanges) {
    struct Case {
        Files extra;          // beside sylva.exe and z.bin
        const char* refused;  // the sentence's end, after "le manifeste de V contient "
    };
    const Case cases[] = {
        {{{"installed.txt", "version 0\n"}}, "installed.txt"},
        {{{"INSTALLED.TXT", "version 0\n"}}, "installed.txt"},
        {{{"Installed.Txt", "version 0\n"}}, "installed.txt"},
        {{{"installed.txt/x.bin", "x"}}, "installed.txt"},
        {{{"Installed.TXT/deep/x.bin", "x"}}, "installed.txt"},
        {{{"zz", "a file"}, {"zz/a", "a file in a folder of that name"}}, "zz comme fichier et comme dossier"},
        {{{"Zz", "a file"}, {"zz/b/c", "deeper, in other letters"}}, "zz comme fichier et comme dossier"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.begin()->first);
        Files files = c.extra;
        files["sylva.exe"] = game;
        files["z.bin"] = "new z";
        // Never installed: nothing is made, not even the folder.
        const std::string fresh = "4.0." + std::to_string(n++);
        publish(fresh, files, 3);
        const std::size_t mark = served->requests().size();
        Seen seen = runPlay(row(fresh, true, false), false);
        EXPECT_EQ(seen.finalStatus, L"Échec : le manifeste de " + widen(fresh) + L" contient " +
                                        launcher::fromUtf8(c.refused));
        EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + fresh + ".txt"});
        EXPECT_FALSE(testenv::exists(folder(fresh)));
        EXPECT_FALSE(rowInstalled(fresh));

        // Installed: nothing is fetched or deleted, and the game starts anyway.
        const std::string installed = "4.1." + std::to_string(n);
        publish(installed, files, 4);
        const update::Manifest old = manifestOf({{"sylva.exe", game}, {"z.bin", "old z"}, {"y.bin", "y"}}, 3);
        installLocally(installed, {{"sylva.exe", game}, {"z.bin", "old z"}, {"y.bin", "y"}}, old);
        const std::size_t mark2 = served->requests().size();
        seen = runPlay(row(installed, true, true), false);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(requestsFrom(mark2), std::vector<std::string>{"versions/" + installed + ".txt"});
        EXPECT_EQ(record(installed), update::write(old));
        EXPECT_EQ(entries(folder(installed)), (std::vector<std::wstring>{L"installed.txt", L"sylva.exe", L"y.bin",
                                                                        L"z.bin"}));
        EXPECT_EQ(content(installed, "z.bin"), "old z");
        expectStarted(installed, L"sylva.exe", "normal");
    }

    // Inside a subfolder the name is an ordinary file.
    const std::string v = "4.2.0";
    const update::Manifest s = publish(v, {{"sylva.exe", game}, {"notes/installed.txt", "notes"}}, 5);
    const Seen seen = runPlay(row(v, true, false), false);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(content(v, "notes/installed.txt"), "notes");
    EXPECT_EQ(record(v), update::write(s));
    expectStarted(v, L"sylva.exe", "normal");
}

// A manifest path never names a file outside the version folder: a manifest
// with such a line is unreadable, and nothing is fetched or written.
TEST_F(PlayTest, AHostileManifestLineWritesNothingOutsideTheFolder) {
    const std::string evil = "evil content";
    const std::string digest = testenv::sha256Hex(evil);
    served->put("files/" + digest, evil);
    const char* paths[] = {"../evil.bin",          "../../evil.bin", "a/../../evil.bin",
                           "..\\evil.bin",         "/evil.bin",      "C:/evil.bin",
                           "Z:\\tmp\\evil.bin",    "./evil.bin",     "evil.bin/",
                           "a//evil.bin",          "evil.bin.",      "\xC3\xA9vil.bin"};
    int n = 0;
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const std::string v = "6.0." + std::to_string(n++);
        served->put("versions/" + v + ".txt", "version 1\nfile " + digest + " " +
                                                  std::to_string(evil.size()) + " " + path + "\n");
        const std::size_t mark = served->requests().size();
        const Seen seen = runPlay(row(v, true, false), false);
        EXPECT_EQ(seen.finalStatus, L"Échec : le manifeste de " + widen(v) + L" est illisible");
        EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
    }
    EXPECT_FALSE(testenv::exists(launcher::startup.home + L"evil.bin"));
    EXPECT_FALSE(testenv::exists(launcher::startup.home + L"versions\\evil.bin"));
    EXPECT_EQ(entries(launcher::startup.home + L"versions\\"), std::vector<std::wstring>{});
}

// A manifest cut short, however it arrives, is never taken for a shorter one:
// the publisher writes the version line last, so a text cut anywhere before
// its end does not parse. The update fails with a sentence, nothing is
// fetched or deleted and the record stays as it was; an installed version
// starts as it would offline.
TEST_F(PlayTest, ACutManifestDeletesNothing) {
    const Files current = {{"a.bin", noise(800, 40)}, {"b.bin", noise(900, 41)},
                           {"data/levels/one.bin", noise(700, 42)}, {"sylva.exe", game}};
    const Files previous = {{"a.bin", current.at("a.bin")}, {"data/levels/one.bin", noise(600, 43)},
                            {"stale.bin", "stale"}, {"sylva.exe", game}, {"z.bin", "z"}};
    const std::string text = update::writeVersionLast(manifestOf(current, 9));
    const std::string lineEnd = std::to_string(text.find('\n') + 1);
    const std::string insidePath = std::to_string(text.find("levels") + 3);
    const std::string beforeVersion = std::to_string(text.rfind("version "));
    struct Case {
        const char* what;
        std::string faults;
        bool lengthAnnounced;
    };
    const Case cases[] = {
        {"cut short of its length", "_/cut/" + beforeVersion + "/", true},
        {"no length, cut at a line end", "_/nolength/_/cut/" + lineEnd + "/", false},
        {"no length, cut inside a path", "_/nolength/_/cut/" + insidePath + "/", false},
        {"no length, cut before the version line", "_/nolength/_/cut/" + beforeVersion + "/", false},
        {"chunked, cut at a line end", "_/chunked/_/cut/" + lineEnd + "/", false},
        {"chunked, cut before the version line", "_/chunked/_/cut/" + beforeVersion + "/", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (bool installed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (installed ? ", installed" : ", not installed"));
            const std::string v = "10." + std::to_string(n++) + ".0";
            ASSERT_EQ(update::writeVersionLast(publish(v, current, 9)), text);
            const update::Manifest old = manifestOf(previous, 8);
            installLocally(v, previous, old);
            const std::string base = faulty(c.faults);
            useBase(base);
            const std::size_t mark = served->requests().size();

            const Seen seen = runPlay(row(v, true, installed), false);

            // A text cut short of its announced length is a cut transfer,
            // asked for again three times; the others arrived "whole".
            const std::vector<std::string> asked(c.lengthAnnounced ? 4 : 1, "versions/" + v + ".txt");
            EXPECT_EQ(requestsFrom(mark), asked);
            EXPECT_EQ(record(v), update::write(old));
            for (const auto& f : previous) EXPECT_TRUE(content(v, f.first) == f.second) << f.first;
            EXPECT_FALSE(testenv::exists(file(v, "b.bin")));
            if (installed) {
                EXPECT_TRUE(seen.closed);
                expectStarted(v, L"sylva.exe", "normal");
            } else {
                const std::string sentence = c.lengthAnnounced
                                                 ? "téléchargement de versions/" + v + ".txt coupé"
                                                 : "le manifeste de " + v + " est illisible";
                EXPECT_EQ(seen.finalStatus, L"Échec : " + launcher::fromUtf8(sentence));
                EXPECT_FALSE(seen.closed);
                EXPECT_FALSE(testenv::exists(report));
            }
        }
    }
}

// A manifest of today's form (version line last) is whole when it parses,
// however it was sent; an older one (version first) only when its end was
// shown (a length, or its last chunk). One that cannot be shown whole may
// have lost lines without any read error: it is not used at all. Nothing is
// fetched, written or deleted, and an installed version starts as offline.
// A manifest used whole deletes the files it no longer lists.
TEST_F(PlayTest, AManifestThatCannotBeShownWholeIsNotUsed) {
    oneAtATime();  // the files' requests below, in order
    // a.bin shorter than the first two lines: the cut below leaves it whole.
    const Files current = {{"a.bin", noise(60, 44)}, {"b.bin", noise(900, 45)}, {"sylva.exe", game}};
    const Files previous = {{"a.bin", noise(50, 46)}, {"stale.bin", "stale"}, {"sylva.exe", game}};
    const update::Manifest s = manifestOf(current, 9);
    const std::string versionFirst = update::write(s);
    const std::string versionLast = update::writeVersionLast(s);
    const std::string afterA = std::to_string(versionFirst.find('\n', versionFirst.find(" a.bin")) + 1);
    struct Case {
        const char* what;
        std::string text;
        std::string faults;
        bool used;
        bool installed = true;
    };
    const Case cases[] = {
        {"version first, no length", versionFirst, "_/nolength/", false},
        {"version first, no length, cut at a line end", versionFirst, "_/nolength/_/cut/" + afterA + "/", false},
        {"version first, no length, not installed", versionFirst, "_/nolength/", false, false},
        {"version first, chunked", versionFirst, "_/chunked/", true},
        {"version first, length announced", versionFirst, "", true},
        {"version last, no length", versionLast, "_/nolength/", true},
        {"version last, chunked", versionLast, "_/chunked/", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "11." + std::to_string(n++) + ".0";
        publish(v, current, 9);
        served->put("versions/" + v + ".txt", c.text);
        const update::Manifest old = manifestOf(previous, 8);
        installLocally(v, previous, old);
        useBase(faulty(c.faults));
        const std::size_t mark = served->requests().size();

        const Seen seen = runPlay(row(v, true, c.installed), false);

        std::vector<std::string> fetched = {"versions/" + v + ".txt"};
        if (c.used)
            for (const char* p : {"a.bin", "b.bin"}) fetched.push_back("files/" + s.files.at(p).sha256);
        EXPECT_EQ(requestsFrom(mark), fetched);
        EXPECT_TRUE(content(v, "sylva.exe") == game);
        if (c.used) {
            EXPECT_TRUE(content(v, "a.bin") == current.at("a.bin"));
            EXPECT_TRUE(content(v, "b.bin") == current.at("b.bin"));
            EXPECT_FALSE(testenv::exists(file(v, "stale.bin")));
            EXPECT_EQ(record(v), update::write(s));
        } else {
            EXPECT_TRUE(content(v, "a.bin") == previous.at("a.bin"));
            EXPECT_FALSE(testenv::exists(file(v, "b.bin")));
            EXPECT_EQ(content(v, "stale.bin"), "stale");
            EXPECT_EQ(record(v), update::write(old));
        }
        if (c.installed) {
            EXPECT_TRUE(seen.closed);
            expectStarted(v, L"sylva.exe", "normal");
        } else {
            EXPECT_EQ(seen.finalStatus, L"Échec : le manifeste de " + widen(v) + L" est illisible");
            EXPECT_FALSE(testenv::exists(report));
        }
        // The next case fetches its files: none is copied from this version.
        DeleteFileW((folder(v) + L"installed.txt").c_str());
    }
}

// A version of 100,000 files: its manifest, far above the 1 MiB of other
// texts, is fetched and read whole (here it then lists the record's name, so
// nothing is fetched); one above the manifest bound is stopped.
TEST_F(PlayTest, AManifestOfAHundredThousandFilesIsRead) {
    update::Manifest big;
    big.version = 1;
    const update::File entry = entryOf("same");
    for (int i = 0; i < 100000; ++i) big.files["data/f" + std::to_string(1000000 + i) + ".bin"] = entry;
    big.files["INSTALLED.TXT"] = entry;
    const std::string text = update::write(big);
    ASSERT_GT(text.size(), 5u << 20);
    served->put("versions/15.0.0.txt", text);
    const Seen seen = runPlay(row("15.0.0", true, false), false);
    EXPECT_EQ(seen.finalStatus, L"Échec : le manifeste de 15.0.0 contient installed.txt");

    served->put("versions/15.1.0.txt", std::string(static_cast<std::size_t>(update::manifestLimit) + 1, 'x'));
    const Seen over = runPlay(row("15.1.0", true, false), false);
    EXPECT_EQ(over.finalStatus, L"Échec : téléchargement de versions/15.1.0.txt arrêté");
}
