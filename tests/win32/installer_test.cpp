// install against the test server: one file placed through its temporary file,
// the progress it reports, and every failure with its sentence, after which
// the target holds its old content and no temporary file is left.
#include "launcher/install/installer.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "launcher/core/handles.h"
#include "launcher/core/text.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/play_fixture.h"
#include "tests/win32/support/test_env.h"

using launcher::install;

namespace {

using testenv::entryOf;
using testenv::noise;
using testenv::partFiles;

// One call of install, with what it reported.
struct Placed {
    bool ok = false;
    std::string error = "earlier";
    std::vector<unsigned long long> pieces;
    unsigned long long total() const {
        unsigned long long sum = 0;
        for (auto n : pieces) sum += n;
        return sum;
    }
};

Placed place(const std::string& base, const std::wstring& folder, const std::string& path,
             const update::File& file) {
    Placed p;
    p.ok = install(base, folder, path, file,
                   [&p](unsigned long long n) { p.pieces.push_back(n); }, p.error);
    return p;
}

}  // namespace

TEST(Install, PlacesTheFileInItsFoldersAndReportsEveryPiece) {
    testenv::ServedFolder served("install-ok");
    testenv::TempFolder folder("install-ok");
    const std::string big = noise(300000, 1);  // several pieces
    const std::string empty;
    served.put("files/" + testenv::sha256Hex(big), big);
    served.put("files/" + testenv::sha256Hex(empty), empty);
    testenv::writeFile(folder.path() + L"data\\levels\\one.bin", "old content");

    Placed p = place(served.url(), folder.path(), "data/levels/one.bin", entryOf(big));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.error, "earlier");
    EXPECT_EQ(testenv::readWhole(folder.path() + L"data\\levels\\one.bin"), big);
    EXPECT_EQ(p.total(), big.size());
    EXPECT_GE(p.pieces.size(), 2u);
    for (auto n : p.pieces) EXPECT_LE(n, 65536u);

    // New folders are made on the way; an empty file needs no piece at all.
    p = place(served.url(), folder.path(), "new/deeper/empty.dat", entryOf(empty));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.pieces.empty());
    EXPECT_TRUE(testenv::exists(folder.path() + L"new\\deeper\\empty.dat"));
    EXPECT_EQ(testenv::readWhole(folder.path() + L"new\\deeper\\empty.dat"), "");

    EXPECT_TRUE(partFiles(folder.path()).empty());
    const std::vector<std::string> expected = {"files/" + testenv::sha256Hex(big),
                                               "files/" + testenv::sha256Hex(empty)};
    EXPECT_EQ(served.requests(), expected);
}

TEST(Install, ALeftoverPartFileIsOverwritten) {
    testenv::ServedFolder served("install-leftover");
    testenv::TempFolder folder("install-leftover");
    const std::string content = noise(5000, 2);
    served.put("files/" + testenv::sha256Hex(content), content);
    testenv::writeFile(folder.path() + L"game.pak~", noise(90000, 3));

    Placed p = place(served.url(), folder.path(), "game.pak", entryOf(content));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(testenv::readWhole(folder.path() + L"game.pak"), content);
    EXPECT_FALSE(testenv::exists(folder.path() + L"game.pak~"));
}

// Each fault of the server or of the disk, with the sentence it must give.
// The target always keeps its old content and no temporary file survives.
TEST(Install, EveryFailureKeepsTheOldFileAndGivesItsSentence) {
    testenv::ServedFolder served("install-fail");
    const std::string content = noise(200000, 4);
    const std::string digest = testenv::sha256Hex(content);
    served.put("files/" + digest, content);
    const std::string shortContent = noise(1000, 5);
    const std::string shortDigest = testenv::sha256Hex(shortContent);
    served.put("files/" + shortDigest, shortContent.substr(0, shortContent.size() - 1));
    const std::string name = served.url().substr(testenv::httpBase().size());
    const std::string good = served.url();
    const auto fault = [&](const std::string& f) { return testenv::httpBase() + f + name; };
    const std::string closed = "http://127.0.0.1:1/";

    struct Case {
        const char* what;
        std::string base;
        std::string path;
        update::File file;
        std::string error;  // exact, or a prefix when `prefix` is set
        bool prefix = false;
    };
    const update::File entry = entryOf(content);
    const Case cases[] = {
        {"one byte too many", fault("_/extra/1/"), "game.pak", entry,
         "téléchargement de " + fault("_/extra/1/") + "files/" + digest + " arrêté"},
        {"body cut short of its length", fault("_/cut/70000/"), "game.pak", entry,
         "téléchargement de " + fault("_/cut/70000/") + "files/" + digest + " coupé"},
        {"stored one byte short", good, "game.pak", entryOf(shortContent), "game.pak est arrivé abîmé"},
        {"wrong bytes", fault("_/wrong/"), "game.pak", entry, "game.pak est arrivé abîmé"},
        {"right bytes, entry one byte longer", good, "game.pak",
         update::File{digest, content.size() + 1}, "game.pak est arrivé abîmé"},
        {"right bytes, entry one byte shorter", good, "game.pak",
         update::File{digest, content.size() - 1},
         "téléchargement de " + good + "files/" + digest + " arrêté"},
        {"not on the server", good, "game.pak", update::File{std::string(64, 'b'), 10},
         good + "files/" + std::string(64, 'b') + " a répondu 404"},
        {"server unreachable", closed, "game.pak", entry,
         "impossible de joindre " + closed + "files/" + digest + " (erreur ", true},
        {"a file where a folder must be", good, "blocker/game.pak", entry,
         "impossible d'écrire blocker/game.pak"},
        {"a folder where the temporary file must be", good, "locked.pak", entry,
         "impossible d'écrire locked.pak"},
        {"a folder where the file must be", good, "standing", entry, "impossible d'écrire standing"},
        {"a device name", good, "aux.txt", entry, "impossible d'écrire aux.txt"},
        {"a device name as a folder", good, "data/NUL/x.bin", entry,
         "impossible d'écrire data/NUL/x.bin"},
        {"a device name with blanks", good, "Com1 .ogg", entry, "impossible d'écrire Com1 .ogg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::TempFolder folder("install-fail");
        testenv::writeFile(folder.path() + L"game.pak", "old game");
        testenv::writeFile(folder.path() + L"blocker", "a file, not a folder");
        CreateDirectoryW((folder.path() + L"locked.pak~").c_str(), nullptr);
        CreateDirectoryW((folder.path() + L"standing").c_str(), nullptr);

        Placed p = place(c.base, folder.path(), c.path, c.file);
        EXPECT_FALSE(p.ok);
        if (c.prefix)
            EXPECT_EQ(p.error.substr(0, c.error.size()), c.error) << p.error;
        else
            EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(testenv::readWhole(folder.path() + L"game.pak"), "old game");
        EXPECT_EQ(testenv::readWhole(folder.path() + L"blocker"), "a file, not a folder");
        EXPECT_FALSE(testenv::exists(folder.path() + L"game.pak~"));
        EXPECT_TRUE(partFiles(folder.path()).empty()) << "a part file was left";
    }
}

// A file past the first background flush (64 MiB) and many hash buffers:
// placed right; with wrong bytes it fails with no temporary file left; cut
// short, the bytes it got are kept for the next run, as for any big file.
TEST(Install, ABigFileFlushedAndHashedBesideItsWrites) {
    testenv::ServedFolder served("install-big");
    const std::string content = noise(70 << 20, 6);
    const std::string digest = testenv::sha256Hex(content);
    served.put("files/" + digest, content);
    const std::string name = served.url().substr(testenv::httpBase().size());
    const std::string cutAt = std::to_string(66 << 20);
    const update::File entry = entryOf(content);

    testenv::TempFolder folder("install-big");
    testenv::writeFile(folder.path() + L"game.pak", "old game");
    Placed p = place(testenv::httpBase() + "_/wrong/" + name, folder.path(), "game.pak", entry);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, "game.pak est arrivé abîmé");
    EXPECT_EQ(testenv::readWhole(folder.path() + L"game.pak"), "old game");
    EXPECT_TRUE(partFiles(folder.path()).empty()) << "a part file was left";

    p = place(testenv::httpBase() + "_/cut/" + cutAt + "/" + name, folder.path(), "game.pak", entry);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(launcher::keptFor(folder.path(), "game.pak", entry), 66ull << 20);
    EXPECT_EQ(testenv::readWhole(folder.path() + L"game.pak"), "old game");

    p = place(served.url(), folder.path(), "game.pak", entry);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(testenv::readWhole(folder.path() + L"game.pak") == content);
    EXPECT_TRUE(partFiles(folder.path()).empty());
}

// A target another program holds is tried again for a second and a half: a
// hold let go within that time is waited out; one kept longer fails, saying
// to close the game only when the version's own game is what runs.
TEST(Install, AFileHeldOpenIsTriedAgainThenNotReplaced) {
    testenv::ServedFolder served("install-held");
    const std::string content = noise(4000, 6);
    served.put("files/" + testenv::sha256Hex(content), content);
    struct Case {
        const char* what;
        int holdMilliseconds;  // by this program; 0: by the version's game, until the end
        const char* error;     // null: placed
    };
    const Case cases[] = {
        {"held for half a second", 500, nullptr},
        {"held by another program", 5000, "impossible de remplacer music/theme.ogg : un autre programme l'utilise"},
        {"held by the game", 0, "ferme d'abord le jeu (music/theme.ogg est utilisé)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testenv::TempFolder folder("install-held");
        const std::wstring target = folder.path() + L"music\\theme.ogg";
        testenv::writeFile(target, "old theme");
        playtest::Child game;
        std::thread letGo;
        {
            launcher::KernelHandle held;
            if (c.holdMilliseconds > 0) {
                held = launcher::KernelHandle(CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                          FILE_ATTRIBUTE_NORMAL, nullptr));
                ASSERT_TRUE(held.valid());
                letGo = std::thread([&held, &c] {
                    Sleep(static_cast<DWORD>(c.holdMilliseconds));
                    held.close();
                });
            } else {
                // The demo game, run from the version folder, holds the file.
                const std::wstring exe = folder.path() + L"sylva.exe";
                testenv::writeFile(exe, playtest::demoGame(L"sylva.exe"));
                const std::wstring report = folder.path() + L"report.txt";
                SetEnvironmentVariableW(L"SYLVARAN_GAME_HOLD", target.c_str());
                SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", report.c_str());
                ASSERT_TRUE(game.start(exe, L"\"" + exe + L"\""));
                SetEnvironmentVariableW(L"SYLVARAN_GAME_HOLD", nullptr);
                SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", nullptr);
                ASSERT_TRUE(testenv::waitFor(
                    [&] { return testenv::readWhole(report).find("hold ok") != std::string::npos; }));
            }
            Placed p = place(served.url(), folder.path(), "music/theme.ogg", entryOf(content));
            if (letGo.joinable()) letGo.join();
            EXPECT_TRUE(partFiles(folder.path()).empty());
            if (!c.error) {
                EXPECT_TRUE(p.ok) << p.error;
                EXPECT_EQ(testenv::readWhole(target), content);
                continue;
            }
            EXPECT_FALSE(p.ok);
            EXPECT_EQ(p.error, c.error);
            game.end();
        }
        EXPECT_EQ(testenv::readWhole(target), "old theme");
        // Once the file is free the same call succeeds.
        Placed p = place(served.url(), folder.path(), "music/theme.ogg", entryOf(content));
        EXPECT_TRUE(p.ok) << p.error;
        EXPECT_EQ(testenv::readWhole(target), content);
    }
}
