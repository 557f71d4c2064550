// play and the shapes of a version folder: renames in letter case, files and
// folders that trade places, names like temporary files, a stale file held
// open, links never followed, and the order in which data reaches the disk.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/file_calls.h"
#include "tests/win32/support/play_fixture.h"
#include "tests/win32/support/test_env.h"
#include "update/manifest.h"
#include "update/protocol.h"

using namespace playtest;

// A server manifest that only changes the letter case of a path names the
// same file on disk: it is placed under the new spelling and not deleted.
TEST_F(PlayTest, ACaseOnlyRenameKeepsTheFile) {
    const std::string v = "7.0.0";
    const std::string song = noise(4000, 20);
    const update::Manifest s = publish(v, {{"sylva.exe", game}, {"data/song.ogg", song}}, 2);
    const update::Manifest old = manifestOf({{"sylva.exe", game}, {"Data/Song.ogg", song}}, 1);
    installLocally(v, {{"sylva.exe", game}, {"Data/Song.ogg", song}}, old);

    Seen seen = runPlay(row(v, true, true), false);
    EXPECT_TRUE(seen.closed);
    EXPECT_TRUE(content(v, "data/song.ogg") == song);
    EXPECT_EQ(record(v), update::write(s));
    gameReport();

    // Up to date now: only the manifest is fetched.
    const std::size_t mark = served->requests().size();
    seen = runPlay(row(v, true, true), false);
    EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
    EXPECT_TRUE(content(v, "data/song.ogg") == song);
    gameReport();
}

// The record is written beside itself under a name no manifest path can take,
// so a game file named like a usual temporary file is left alone.
TEST_F(PlayTest, AGameFileNamedLikeATemporaryRecordStaysInstalled) {
    const std::string v = "7.1.0";
    const Files files = {{"sylva.exe", game}, {"installed.txt.tmp", "game data"},
                         {"installed.txt.new", "more game data"}};
    const update::Manifest s = publish(v, files, 1);
    runPlay(row(v, true, false), false);
    expectStarted(v, L"sylva.exe", "normal");
    const std::size_t mark = served->requests().size();
    runPlay(row(v, true, true), false);
    EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
    EXPECT_EQ(content(v, "installed.txt.tmp"), "game data");
    EXPECT_EQ(content(v, "installed.txt.new"), "more game data");
    EXPECT_EQ(record(v), update::write(s));
    gameReport();
}

// A recorded file where the new version wants a folder, or a recorded folder
// where it wants a file, in any letter case: the stale entries in the way go
// first, and the next run finds the version up to date.
TEST_F(PlayTest, AFileAndAFolderTradePlacesBetweenVersions) {
    const std::string x = noise(500, 50), y = noise(600, 51), d = noise(700, 52);
    struct Case {
        const char* what;
        Files previous;
        Files current;
    };
    const Case cases[] = {
        {"a file becomes a folder", {{"data", d}}, {{"data/x.bin", x}}},
        {"a folder becomes a file", {{"data/x.bin", x}, {"data/sub/y.bin", y}}, {{"data", d}}},
        {"a file becomes a folder, in other letters", {{"Data", d}}, {{"data/x.bin", x}}},
        {"a folder becomes a file, in other letters", {{"DATA/x.bin", x}}, {{"data", d}}},
        {"a file becomes a deeper folder", {{"a/b", d}}, {{"a/b/c/x.bin", x}}},
        {"a deeper folder becomes a file", {{"a/b/c/x.bin", x}, {"a/b/y.bin", y}}, {{"a/b", d}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "12." + std::to_string(n++) + ".0";
        Files previous = c.previous, current = c.current;
        previous["sylva.exe"] = game;
        current["sylva.exe"] = game;
        const update::Manifest s = publish(v, current, 2);
        installLocally(v, previous, manifestOf(previous, 1));

        Seen seen = runPlay(row(v, true, true), false);

        EXPECT_TRUE(seen.closed) << launcher::toUtf8(seen.finalStatus);
        expectStarted(v, L"sylva.exe", "normal");
        for (const auto& f : current) EXPECT_TRUE(content(v, f.first) == f.second) << f.first;
        EXPECT_EQ(record(v), update::write(s));
        EXPECT_TRUE(partFiles(folder(v)).empty());
        const std::size_t mark = served->requests().size();
        seen = runPlay(row(v, true, true), false);
        EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
        gameReport();
    }

    // The player's own file keeps the folder: the new file cannot take its
    // place, and the failure says so.
    const std::string v = "12.9.0";
    const Files previous = {{"data/x.bin", x}, {"sylva.exe", game}};
    publish(v, {{"data", d}, {"sylva.exe", game}}, 2);
    installLocally(v, previous, manifestOf(previous, 1));
    testenv::writeFile(file(v, "data/slot1.sav"), "the player's save");
    const Seen seen = runPlay(row(v, true, true), false);
    EXPECT_EQ(seen.finalStatus, L"Échec : impossible d'écrire data");
    EXPECT_FALSE(seen.closed);
    EXPECT_EQ(content(v, "data/slot1.sav"), "the player's save");
    EXPECT_EQ(record(v), update::write(manifestOf({{"sylva.exe", game}}, 1)));
}

// A rename in letter case followed by a failure: the record keeps the new
// spelling only, so it still parses, and the next run fetches only what is
// left and deletes the file the server dropped.
TEST_F(PlayTest, TheRecordKeepsOneSpellingOfAPath) {
    oneAtATime();  // the song is placed before z.bin fails
    const std::string v = "13.0.0";
    const std::string song = noise(4000, 53), z = noise(900, 54);
    const Files current = {{"data/song.ogg", song}, {"sylva.exe", game}, {"z.bin", z}};
    const update::Manifest s = publish(v, current, 2);
    served->remove("files/" + s.files.at("z.bin").sha256);
    const Files previous = {{"Data/Song.ogg", noise(3000, 55)}, {"stale.bin", "stale"}, {"sylva.exe", game}};
    const update::Manifest old = manifestOf(previous, 1);
    installLocally(v, previous, old);

    Seen seen = runPlay(row(v, true, false), false);
    EXPECT_EQ(seen.finalStatus.compare(0, 8, L"Échec : "), 0) << launcher::toUtf8(seen.finalStatus);
    update::Manifest expected = old;
    expected.files.erase("Data/Song.ogg");
    expected.files["data/song.ogg"] = s.files.at("data/song.ogg");
    const std::string text = record(v);
    EXPECT_EQ(text, update::write(expected));
    update::Manifest parsed;
    EXPECT_TRUE(update::parse(text, parsed)) << text;

    served->put("files/" + s.files.at("z.bin").sha256, z);
    const std::size_t mark = served->requests().size();
    seen = runPlay(row(v, true, true), false);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(requestsFrom(mark),
              (std::vector<std::string>{"versions/" + v + ".txt", "files/" + s.files.at("z.bin").sha256}));
    EXPECT_FALSE(testenv::exists(file(v, "stale.bin")));
    EXPECT_TRUE(content(v, "data/song.ogg") == song);
    EXPECT_EQ(record(v), update::write(s));
    gameReport();
}

// The download's temporary file has a name no manifest path can take: a
// version that lists both a.bin and a.bin.part keeps the second through
// every update of the first.
TEST_F(PlayTest, ATemporaryFileNeverTakesAGameFilesName) {
    const std::string v = "13.1.0";
    const std::string part = noise(1200, 56);
    const Files previous = {{"a.bin", noise(1000, 57)}, {"a.bin.part", part}, {"sylva.exe", game}};
    const Files current = {{"a.bin", noise(1100, 58)}, {"a.bin.part", part}, {"sylva.exe", game}};
    const update::Manifest s = publish(v, current, 2);
    installLocally(v, previous, manifestOf(previous, 1));

    Seen seen = runPlay(row(v, true, true), false);
    EXPECT_TRUE(seen.closed);
    EXPECT_TRUE(content(v, "a.bin.part") == part);
    EXPECT_TRUE(content(v, "a.bin") == current.at("a.bin"));
    EXPECT_EQ(record(v), update::write(s));
    gameReport();
    const std::size_t mark = served->requests().size();
    seen = runPlay(row(v, true, true), false);
    EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
    gameReport();
}

// A stale file that the game holds cannot be deleted: it stays recorded, with
// the old version number, so that the next run deletes it.
TEST_F(PlayTest, AStaleFileThatCannotBeDeletedStaysRecorded) {
    const std::string v = "13.2.0";
    const Files current = {{"a.bin", noise(800, 59)}, {"sylva.exe", game}};
    const update::Manifest s = publish(v, current, 2);
    const Files previous = {{"a.bin", noise(700, 60)}, {"held.bin", "held"}, {"stale.bin", "stale"},
                            {"sylva.exe", game}};
    const update::Manifest old = manifestOf(previous, 1);
    installLocally(v, previous, old);
    setKeepOpen(true);
    {
        launcher::KernelHandle held(CreateFileW(file(v, "held.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid());
        const Seen seen = runPlay(row(v, true, true), false);
        EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
        update::Manifest expected = s;
        expected.version = 1;
        expected.files["held.bin"] = old.files.at("held.bin");
        EXPECT_EQ(record(v), update::write(expected));
        EXPECT_FALSE(testenv::exists(file(v, "stale.bin")));
        EXPECT_TRUE(testenv::exists(file(v, "held.bin")));
        gameReport();
    }
    const std::size_t mark = served->requests().size();
    const Seen seen = runPlay(row(v, true, true), false);
    EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
    EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
    EXPECT_FALSE(testenv::exists(file(v, "held.bin")));
    EXPECT_EQ(record(v), update::write(s));
    gameReport();
}

// A folder of the version that is a link (junction or symbolic link) is never
// written through nor deleted through: the update fails naming it, and what
// lies behind the link is untouched.
TEST_F(PlayTest, ALinkInsideTheVersionFolderIsNeverFollowed) {
    struct Case {
        const char* what;
        std::string link;  // made a link to the outside folder
        Files previous;    // recorded (those under the link are only recorded)
        Files current;
    };
    const std::string x = noise(300, 65);
    const Case cases[] = {
        {"a new file under the link", "data", {}, {{"data/new.bin", x}}},
        {"a stale file under the link", "data", {{"data/victim.bin", "mine"}}, {}},
        {"a stale file under the link, in the way of a file", "data", {{"data/victim.bin", "mine"}},
         {{"data", x}}},
        {"a link deeper down", "levels/deep", {}, {{"levels/deep/x.bin", x}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "15." + std::to_string(n++) + ".0";
        const std::wstring outside = homeDir->path() + L"outside-" + widen(v) + L"\\";
        testenv::writeFile(outside + L"victim.bin", "mine");
        Files current = c.current;
        current["sylva.exe"] = game;
        publish(v, current, 2);
        Files onDisk = {{"sylva.exe", game}};
        update::Manifest old = manifestOf({{"sylva.exe", game}}, 1);
        for (const auto& f : c.previous) old.files[f.first] = entryOf(f.second);
        installLocally(v, onDisk, old);
        const std::wstring linkPath = file(v, c.link);
        CreateDirectoryW(linkPath.substr(0, linkPath.rfind(L'\\')).c_str(), nullptr);
        ASSERT_TRUE(testenv::unixLink(outside, linkPath));
        ASSERT_EQ(content(v, c.link + "/victim.bin"), "mine") << "the link does not lead outside";

        const Seen seen = runPlay(row(v, true, true), false);

        EXPECT_EQ(seen.finalStatus,
                  L"Échec : le dossier " + widen(c.link) + L" est un lien, qui n'est pas suivi");
        EXPECT_FALSE(seen.closed);
        EXPECT_FALSE(testenv::exists(report)) << "the game was started";
        EXPECT_EQ(entries(outside), std::vector<std::wstring>{L"victim.bin"});
        EXPECT_EQ(testenv::readWhole(outside + L"victim.bin"), "mine");
        EXPECT_EQ(record(v), update::write(old));
        RemoveDirectoryW(linkPath.c_str());  // the link alone
        DeleteFileW(linkPath.c_str());
    }
}

// Every file of the version reaches the disk (FlushFileBuffers on its
// temporary file) before the move that gives it its name, and the record,
// flushed too, is moved into place after every file it lists and after the
// deletions. Every call on the folder's files takes the "\\?\" form, which
// lifts MAX_PATH off a 200-byte manifest path (Wine enforces no limit: the
// form is what shows it).
TEST_F(PlayTest, FilesReachTheDiskBeforeTheirNamesAndTheRecordComesLast) {
    const std::string v = "16.0.0";
    const std::string longest = pathOfLength(200);
    const Files current = {{"a.bin", noise(900, 66)},
                           {"data/b.bin", noise(70000, 67)},
                           {longest, noise(300, 68)},
                           {"sylva.exe", game},
                           {"was/a/folder", noise(100, 69)}};
    const Files previous = {{"old.bin", "old"}, {"sylva.exe", game}, {"was/a/folder/x.bin", "x"}};
    const update::Manifest s = publish(v, current, 2);
    installLocally(v, previous, manifestOf(previous, 1));
    const std::wstring prefix = L"\\\\?\\" + folder(v);
    ASSERT_GT((folder(v) + widen(longest) + L"~").size(), static_cast<std::size_t>(MAX_PATH));

    std::vector<testenv::FileCall> calls;
    {
        testenv::FileCalls recording;
        const Seen seen = runPlay(row(v, true, true), false);
        calls = recording.calls();
        EXPECT_TRUE(seen.closed);
    }
    expectStarted(v, L"sylva.exe", "normal");
    EXPECT_EQ(record(v), update::write(s));
    for (const auto& f : current) EXPECT_TRUE(content(v, f.first) == f.second) << f.first;

    const auto lowered = [](std::wstring t) {
        for (auto& c : t) c = static_cast<wchar_t>(towlower(c));
        return t;
    };
    const std::wstring plain = lowered(folder(v));
    const auto find = [&](testenv::FileCall::Kind kind, const std::wstring& path, const std::wstring& to) {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].kind == kind && calls[i].path == path && calls[i].to == to) return i;
        return calls.size();
    };
    std::size_t touching = 0;
    for (const auto& call : calls)
        for (const std::wstring* path : {&call.path, &call.to})
            if (lowered(*path).find(plain) != std::wstring::npos) {
                ++touching;
                EXPECT_EQ(path->compare(0, prefix.size(), prefix), 0) << launcher::toUtf8(*path);
            }
    EXPECT_GT(touching, 0u);

    const std::wstring marker = prefix + L"installed.txt";
    const std::size_t recordMove = find(testenv::FileCall::move, launcher::temporaryFor(marker), marker);
    ASSERT_LT(recordMove, calls.size()) << "the record was not moved into place";
    EXPECT_LT(find(testenv::FileCall::flush, launcher::temporaryFor(marker), L""), recordMove);
    for (const std::string& p : {std::string("a.bin"), std::string("data/b.bin"), longest,
                                 std::string("was/a/folder")}) {
        SCOPED_TRACE(p);
        const std::wstring target = launcher::localPath(prefix, p);
        const std::wstring temporary = launcher::temporaryFor(target);
        const std::size_t created = find(testenv::FileCall::create, temporary, L"");
        const std::size_t flushed = find(testenv::FileCall::flush, temporary, L"");
        const std::size_t moved = find(testenv::FileCall::move, temporary, target);
        ASSERT_LT(moved, calls.size()) << "not moved into place";
        EXPECT_LT(created, flushed);
        EXPECT_LT(flushed, moved);
        EXPECT_LT(moved, recordMove);
    }
    for (const char* p : {"old.bin", "was/a/folder/x.bin"}) {
        EXPECT_LT(find(testenv::FileCall::remove, launcher::localPath(prefix, p), L""), recordMove) << p;
    }
    EXPECT_LT(find(testenv::FileCall::removeFolder, launcher::localPath(prefix, "was/a/folder"), L""),
              find(testenv::FileCall::move, launcher::temporaryFor(launcher::localPath(prefix, "was/a/folder")),
                   launcher::localPath(prefix, "was/a/folder")));
}

// A record that cannot be written is a failure, never "a démarré": the folder
// stays unfinished, and the next run that can write it completes it.
TEST_F(PlayTest, ARecordThatCannotBeWrittenFailsTheRun) {
    const std::string v = "17.2.0";
    const Files previous = {{"a.bin", noise(700, 80)}, {"sylva.exe", game}};
    const Files current = {{"a.bin", noise(800, 81)}, {"sylva.exe", game}};
    const update::Manifest s = publish(v, current, 2);
    installLocally(v, previous, manifestOf(previous, 1));
    // A folder where the record's temporary file must be made.
    const std::wstring blocker = launcher::temporaryFor(folder(v) + L"installed.txt");
    ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));

    Seen seen = runPlay(row(v, true, true), false);
    EXPECT_EQ(seen.finalStatus, L"Échec : impossible d'écrire installed.txt");
    EXPECT_FALSE(seen.closed);
    EXPECT_FALSE(testenv::exists(report)) << "the game was started";
    EXPECT_TRUE(launcher::unfinishedIn(folder(v)));
    EXPECT_TRUE(rowUnfinished(v));

    RemoveDirectoryW(blocker.c_str());
    setKeepOpen(true);
    seen = runPlay(row(v, true, false), false);
    EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
    EXPECT_EQ(record(v), update::write(s));
    EXPECT_FALSE(launcher::unfinishedIn(folder(v)));
    gameReport();
}
