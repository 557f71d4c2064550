// play against the test server, on a detached thread as the window starts it:
// the version folder brought in line with the server's manifest (only what
// differs fetched, stale files deleted, the record rewritten), every failure
// sentence from a real fault with the folder left as the lifecycle says, a run
// killed in the middle of a file, and the launch of the demo game with the two
// endings of the worker.
#include "launcher/install/play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/transfer/http.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/file_calls.h"
#include "tests/win32/support/test_env.h"
#include "update/manifest.h"
#include "update/protocol.h"

namespace {

using testenv::entryOf;
using testenv::noise;
using testenv::partFiles;

using Files = std::map<std::string, std::string>;  // path -> content
using launcher::widen;

update::Manifest manifestOf(const Files& files, int version) {
    update::Manifest m;
    m.version = version;
    for (const auto& f : files) m.files[f.first] = entryOf(f.second);
    return m;
}

std::wstring ownFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const std::wstring self(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
    return self.substr(0, self.rfind(L'\\') + 1);
}

// The demo game of this build, published as the game's content.
std::string demoGame(const wchar_t* name) {
    return testenv::readWhole(ownFolder() + L"..\\..\\demo\\" + name);
}

// The names in one folder (files and folders), sorted.
std::vector<std::wstring> entries(const std::wstring& folder) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return found;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") found.push_back(name);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    std::sort(found.begin(), found.end());
    return found;
}

// A window that only receives the worker's posted messages.
HWND messageWindow() {
    static HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
    return w;
}

// A child process the test started and ends itself.
class Child {
public:
    Child() = default;
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool start(const std::wstring& exe, std::wstring commandLine) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &info))
            return false;
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        return true;
    }
    void end() {
        if (!process_) return;
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 30000);
        CloseHandle(process_);
        process_ = nullptr;
    }

private:
    HANDLE process_ = nullptr;
};

// What a run of the worker showed, as the window would have seen it.
struct Seen {
    std::vector<std::wstring> statuses;  // each text once, in order
    std::vector<float> progress;         // read at every repaint request
    std::vector<std::pair<std::wstring, float>> frames;  // status and progress, each repaint
    std::vector<std::wstring> transfers;  // the texts beside the status line, each once
    bool closed = false;                 // the close request came
    bool busyAtClose = true;
    bool busyWithEnding = false;         // an ending's text seen while busy
    std::wstring finalStatus;
    bool busyAtEnd = true;
    bool finished = false;
};

// Runs play as the window starts it (a detached thread with a copy of the
// row) and pumps the posted messages until it ends. `onStatus` runs on this
// thread each time a new status text is seen.
Seen runPlay(const launcher::Row& row, bool console,
             const std::function<void(const std::wstring&)>& onStatus = nullptr) {
    Seen seen;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread([finished](launcher::Row r, bool c) {
        launcher::play(std::move(r), c);
        *finished = true;
    }, row, console).detach();

    const auto take = [&](const MSG& m) {
        if (m.message == launcher::repaintMessage) {
            std::wstring text;
            {
                auto s = launcher::shared.lock();
                text = s->status;
                seen.progress.push_back(s->progress);
                seen.frames.emplace_back(text, s->progress);
                if (!s->transferText.empty() &&
                    (seen.transfers.empty() || seen.transfers.back() != s->transferText))
                    seen.transfers.push_back(s->transferText);
                const bool ending = text.compare(0, 8, L"Échec : ") == 0 ||
                                    (text.size() > 11 && text.compare(text.size() - 11, 11, L" a démarré.") == 0);
                if (ending && s->busy) seen.busyWithEnding = true;
            }
            if (seen.statuses.empty() || seen.statuses.back() != text) {
                seen.statuses.push_back(text);
                if (onStatus) onStatus(text);
            }
        } else if (m.message == launcher::closeMessage) {
            auto s = launcher::shared.lock();
            seen.closed = true;
            seen.busyAtClose = s->busy;
        }
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    MSG m;
    while (!*finished && std::chrono::steady_clock::now() < end) {
        while (PeekMessageW(&m, launcher::startup.window, 0, 0, PM_REMOVE)) take(m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
    }
    while (PeekMessageW(&m, launcher::startup.window, 0, 0, PM_REMOVE)) take(m);
    seen.finished = *finished;
    EXPECT_TRUE(seen.finished) << "play did not end";
    EXPECT_FALSE(seen.busyWithEnding) << "busy was still set when the worker's last status showed";
    auto s = launcher::shared.lock();
    seen.finalStatus = s->status;
    seen.busyAtEnd = s->busy;
    return seen;
}

// A path of exactly n bytes, in components of 50.
std::string pathOfLength(std::size_t n) {
    std::string p;
    while (p.size() < n) p += (p.size() % 51 == 50) ? '/' : static_cast<char>('a' + p.size() % 26);
    if (p.back() == '/') p.back() = 'z';
    return p;
}

bool anyContains(const std::vector<std::wstring>& texts, const std::wstring& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::wstring::npos) return true;
    return false;
}

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        served = std::make_unique<testenv::ServedFolder>("play");
        homeDir = std::make_unique<testenv::TempFolder>("play-home");
        launcher::writeStartup().home = homeDir->path();
        launcher::writeStartup().exeFolder = homeDir->path();
        CreateDirectoryW((launcher::startup.home + L"versions").c_str(), nullptr);
        launcher::startLog(launcher::startup.home);
        useBase(served->url());
        launcher::writeStartup().window = messageWindow();
        // Retries of a failed transfer come at once; eight transfers at a
        // time unless a test asks for the manifest order of one.
        launcher::writeStartup().retryPause = 1;
        launcher::writeStartup().transfers = 8;
        MSG m;
        while (PeekMessageW(&m, launcher::startup.window, 0, 0, PM_REMOVE)) {
        }
        report = homeDir->path() + L"game-report.txt";
        SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", report.c_str());
        auto s = launcher::shared.lock();
        s->rows.clear();
        s->busy = true;
        s->keepOpen = false;
        s->status = L"";
        s->progress = -1.0f;
        game = demoGame(L"sylva.exe");
        ASSERT_FALSE(game.empty()) << "the demo game is not built";
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", nullptr);
        launcher::writeStartup().retryPause = 1000;
        launcher::writeStartup().transfers = 8;
    }
    // One transfer at a time: files are fetched in the manifest's order and
    // the first failure leaves the later files untried.
    void oneAtATime() { launcher::writeStartup().transfers = 1; }

    void useBase(const std::string& base) {
        testenv::writeFile(launcher::startup.home + L"launcher.cfg", "keepOpen=0\nurl=" + base + "\n");
    }
    // The served folder's address behind a misbehaviour such as "_/cut/100/".
    std::string faulty(const std::string& fault) const {
        return testenv::httpBase() + fault + served->url().substr(testenv::httpBase().size());
    }
    void setKeepOpen(bool on) {
        auto s = launcher::shared.lock();
        s->keepOpen = on;
    }

    // Puts every file under its digest and the manifest of version v, as the
    // publisher writes it (the version line last).
    update::Manifest publish(const std::string& v, const Files& files, int number) {
        for (const auto& f : files) served->put("files/" + testenv::sha256Hex(f.second), f.second);
        update::Manifest m = manifestOf(files, number);
        served->put("versions/" + v + ".txt", update::writeVersionLast(m));
        return m;
    }
    // Writes files into the version folder and a record listing `record`.
    void installLocally(const std::string& v, const Files& onDisk, const update::Manifest& record) {
        for (const auto& f : onDisk) testenv::writeFile(file(v, f.first), f.second);
        testenv::writeFile(folder(v) + L"installed.txt", update::write(record));
    }

    std::wstring folder(const std::string& v) const { return launcher::versionFolder(v); }
    std::wstring file(const std::string& v, const std::string& path) const {
        return launcher::localPath(folder(v), path);
    }
    std::string content(const std::string& v, const std::string& path) const {
        return testenv::readWhole(file(v, path));
    }
    std::string record(const std::string& v) const {
        return testenv::readWhole(folder(v) + L"installed.txt");
    }
    // The last line of "launcher.log", without its line end.
    std::string lastLogLine() const {
        std::string text = testenv::readWhole(launcher::startup.home + L"launcher.log");
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
        return text.substr(text.rfind("\r\n") == std::string::npos ? 0 : text.rfind("\r\n") + 2);
    }

    // A row as the catalogue would list it, also put into the shared rows.
    launcher::Row row(const std::string& v, bool published, bool installed) {
        launcher::Row r;
        r.version.text = v;
        r.published = published;
        r.installed = installed;
        auto s = launcher::shared.lock();
        s->rows.push_back(r);
        s->busy = true;
        return r;
    }
    bool rowInstalled(const std::string& v) {
        auto s = launcher::shared.lock();
        for (const auto& r : s->rows)
            if (r.version.text == v) return r.installed;
        ADD_FAILURE() << "no row " << v;
        return false;
    }

    // Requests the server saw from position `from` on.
    std::vector<std::string> requestsFrom(std::size_t from) const {
        const auto all = served->requests();
        return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
    }

    // The report the demo game wrote when it started, as its lines.
    std::vector<std::string> gameReport() {
        std::vector<std::string> lines;
        // The game moves its whole report into place, but under a loaded Wine
        // a read just after the move can still come back empty: wait for text.
        std::string text;
        if (!testenv::waitFor([&] { return !(text = testenv::readWhole(report)).empty(); }))
            return lines;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        DeleteFileW(report.c_str());
        return lines;
    }
    // Checks that the game of version v started from its folder.
    void expectStarted(const std::string& v, const wchar_t* exe, const char* build) {
        const auto lines = gameReport();
        ASSERT_GE(lines.size(), 4u) << "the game did not start";
        const std::string folderText = launcher::toUtf8(folder(v));
        EXPECT_EQ(lines[0], "\"" + folderText + launcher::toUtf8(exe) + "\"");
        EXPECT_EQ(lines[1] + "\\", folderText);
        EXPECT_EQ(lines[3], build);
    }

    std::unique_ptr<testenv::ServedFolder> served;
    std::unique_ptr<testenv::TempFolder> homeDir;
    std::wstring report;
    std::string game;
};

}  // namespace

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

// Each real fault in the middle of an update. Before it, a.bin is placed; the
// failing file keeps its old content; z.bin is not tried; stale.bin, due for
// deletion, stays. The next run, with the fault gone, fetches only what still
// differs and completes the version.
TEST_F(PlayTest, AFailedUpdateLeavesTheFolderAsRecordedAndTheNextRunResumes) {
    oneAtATime();  // z.bin, after the failing file, is never started
    struct Fault {
        const char* what;
        std::string bad;                      // the path that fails
        std::function<std::string()> before;  // makes the fault; gives the base
        std::function<void()> after;          // removes it
        std::function<std::string(const std::string& base, const std::string& digest)> sentence;
        const char* shown;  // the status line's sentence when it differs from the logged one
    };
    const std::string aNew = noise(1000, 10), zNew = noise(1500, 11);
    const std::string mOld = noise(2000, 12), mNew = noise(20000, 13);
    Child holder;
    std::string v;  // set per case
    const std::vector<Fault> faults = {
        {"one byte too many", "m.bin",
         [&] {
             served->put("files/" + testenv::sha256Hex(mNew), mNew + "!");
             return served->url();
         },
         [&] { served->put("files/" + testenv::sha256Hex(mNew), mNew); },
         [](const std::string& base, const std::string& d) {
             return "téléchargement de " + base + "files/" + d + " arrêté";
         },
         "téléchargement de m.bin arrêté"},
        {"a body cut short", "m.bin", [&] { return faulty("_/cut/5000/"); }, [] {},
         [](const std::string& base, const std::string& d) {
             return "téléchargement de " + base + "files/" + d + " coupé";
         },
         "téléchargement de m.bin coupé"},
        {"content missing on the server", "m.bin",
         [&] {
             served->remove("files/" + testenv::sha256Hex(mNew));
             return served->url();
         },
         [&] { served->put("files/" + testenv::sha256Hex(mNew), mNew); },
         [](const std::string& base, const std::string& d) {
             return base + "files/" + d + " a répondu 404";
         },
         "m.bin a répondu 404"},
        {"one byte too few", "m.bin",
         [&] {
             served->put("files/" + testenv::sha256Hex(mNew), mNew.substr(1));
             return served->url();
         },
         [&] { served->put("files/" + testenv::sha256Hex(mNew), mNew); },
         [](const std::string&, const std::string&) { return std::string("m.bin est arrivé abîmé"); },
         nullptr},
        {"wrong bytes", "m.bin",
         [&] {
             std::string wrong = mNew;
             wrong[wrong.size() / 2] ^= 0x40;
             served->put("files/" + testenv::sha256Hex(mNew), wrong);
             return served->url();
         },
         [&] { served->put("files/" + testenv::sha256Hex(mNew), mNew); },
         [](const std::string&, const std::string&) { return std::string("m.bin est arrivé abîmé"); },
         nullptr},
        {"held open by a running program", "m.bin",
         [&] {
             // The demo game holds the file as a running game would.
             const std::wstring heldReport = homeDir->path() + L"holder-report.txt";
             SetEnvironmentVariableW(L"SYLVARAN_GAME_HOLD", file(v, "m.bin").c_str());
             SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", heldReport.c_str());
             const std::wstring exe = ownFolder() + L"..\\..\\demo\\sylva.exe";
             EXPECT_TRUE(holder.start(exe, L"\"" + exe + L"\""));
             SetEnvironmentVariableW(L"SYLVARAN_GAME_HOLD", nullptr);
             SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", report.c_str());
             EXPECT_TRUE(testenv::waitFor([&] {
                 return testenv::readWhole(heldReport).find("hold ok") != std::string::npos;
             })) << "the holder did not take the file";
             return served->url();
         },
         [&] { holder.end(); },
         [](const std::string&, const std::string&) {
             return std::string("ferme d'abord le jeu (m.bin est utilisé)");
         },
         nullptr},
        {"a file where a folder must be", "m/x.bin",
         [&] {
             testenv::writeFile(file(v, "m"), "the player's file named m");
             return served->url();
         },
         [&] { DeleteFileW(file(v, "m").c_str()); },
         [](const std::string&, const std::string&) {
             return std::string("impossible d'écrire m/x.bin");
         },
         nullptr},
    };
    int n = 0;
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        v = "3.0." + std::to_string(n++);
        const Files current = {{"a.bin", aNew}, {fault.bad, mNew}, {"sylva.exe", game}, {"z.bin", zNew}};
        Files previous = {{"a.bin", noise(900, 14)}, {"stale.bin", "stale"}, {"sylva.exe", game},
                          {"z.bin", noise(800, 15)}};
        if (fault.bad == "m.bin") previous["m.bin"] = mOld;
        const update::Manifest s = publish(v, current, 2);
        const update::Manifest old = manifestOf(previous, 1);
        installLocally(v, previous, old);
        const std::string base = fault.before();
        useBase(base);

        Seen seen = runPlay(row(v, true, false), false);

        const std::string sentence = fault.sentence(base, s.files.at(fault.bad).sha256);
        EXPECT_EQ(seen.finalStatus, L"Échec : " + launcher::fromUtf8(fault.shown ? fault.shown : sentence));
        // The log has the whole sentence, URL included, and what the run did.
        const std::string logged = lastLogLine();
        EXPECT_NE(logged.find("  partie de " + v + " : 4 fichiers vérifiés, 1 sur 3 téléchargés, "),
                  std::string::npos) << logged;
        // A transfer's failure names the file by its manifest path too.
        const std::string ending =
            (fault.shown ? " ; échec pour " + fault.bad + " : " : std::string(" ; échec : ")) + sentence;
        ASSERT_GT(logged.size(), ending.size());
        EXPECT_EQ(logged.substr(logged.size() - ending.size()), ending);
        EXPECT_FALSE(seen.busyAtEnd);
        EXPECT_FALSE(seen.closed);
        update::Manifest expected = old;
        expected.files["a.bin"] = s.files.at("a.bin");
        EXPECT_EQ(record(v), update::write(expected));
        EXPECT_TRUE(content(v, "a.bin") == aNew);
        EXPECT_TRUE(content(v, "z.bin") == previous["z.bin"]);
        EXPECT_EQ(content(v, "stale.bin"), "stale");
        EXPECT_TRUE(partFiles(folder(v)).empty());
        EXPECT_TRUE(rowInstalled(v));  // the record and sylva.exe are there

        fault.after();
        // Read only now: a held file cannot be opened by anyone else.
        if (fault.bad == "m.bin") {
            EXPECT_TRUE(content(v, "m.bin") == mOld) << "m.bin lost its old content";
        }
        useBase(served->url());
        const std::size_t second = served->requests().size();
        setKeepOpen(true);
        seen = runPlay(row(v, true, true), false);
        setKeepOpen(false);
        EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
        const std::vector<std::string> fetched = {"versions/" + v + ".txt",
                                                  "files/" + s.files.at(fault.bad).sha256,
                                                  "files/" + s.files.at("z.bin").sha256};
        EXPECT_EQ(requestsFrom(second), fetched);
        EXPECT_EQ(record(v), update::write(s));
        for (const auto& f : current) EXPECT_TRUE(content(v, f.first) == f.second) << f.first;
        EXPECT_FALSE(testenv::exists(file(v, "stale.bin")));
        EXPECT_TRUE(partFiles(folder(v)).empty());
        expectStarted(v, L"sylva.exe", "normal");
        // The next case fetches its files: none is copied from this version.
        DeleteFileW((folder(v) + L"installed.txt").c_str());
    }
}

TEST_F(PlayTest, AManifestListingTheRecordIsRefused) {
    const char* names[] = {"installed.txt", "INSTALLED.TXT", "Installed.Txt"};
    int n = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // Never installed: the folder ends with an empty record and the failure.
        const std::string fresh = "4.0." + std::to_string(n++);
        publish(fresh, {{"sylva.exe", game}, {name, "version 0\n"}, {"z.bin", "z"}}, 3);
        const std::size_t mark = served->requests().size();
        Seen seen = runPlay(row(fresh, true, false), false);
        EXPECT_EQ(seen.finalStatus,
                  L"Échec : le manifeste de " + widen(fresh) + L" contient installed.txt");
        EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + fresh + ".txt"});
        EXPECT_EQ(entries(folder(fresh)), std::vector<std::wstring>{L"installed.txt"});
        EXPECT_EQ(record(fresh), "version 0\n");
        EXPECT_FALSE(rowInstalled(fresh));

        // Installed: nothing is fetched or deleted, and the game starts anyway.
        const std::string installed = "4.1." + std::to_string(n);
        publish(installed, {{"sylva.exe", game}, {name, "x"}, {"z.bin", "new z"}}, 4);
        const update::Manifest old = manifestOf({{"sylva.exe", game}, {"z.bin", "old z"}, {"y.bin", "y"}}, 3);
        installLocally(installed, {{"sylva.exe", game}, {"z.bin", "old z"}, {"y.bin", "y"}}, old);
        const std::size_t mark2 = served->requests().size();
        seen = runPlay(row(installed, true, true), false);
        EXPECT_TRUE(seen.closed);
        EXPECT_EQ(requestsFrom(mark2), std::vector<std::string>{"versions/" + installed + ".txt"});
        EXPECT_EQ(record(installed), update::write(old));
        EXPECT_EQ(content(installed, "z.bin"), "old z");
        EXPECT_EQ(content(installed, "y.bin"), "y");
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

    setKeepOpen(true);
    const std::size_t mark = served->requests().size();
    const Seen seen = runPlay(row(v, true, true), false);
    EXPECT_EQ(seen.finalStatus, L"8.0.0 a démarré.");
    const std::vector<std::string> fetched = {"versions/" + v + ".txt",
                                              "files/" + s.files.at("a.bin").sha256,
                                              "files/" + s.files.at("big.bin").sha256,
                                              "files/" + s.files.at("sylva.exe").sha256};
    EXPECT_EQ(requestsFrom(mark), fetched);
    for (const auto& f : current) EXPECT_TRUE(content(v, f.first) == f.second) << f.first;
    EXPECT_EQ(record(v), update::write(s));
    EXPECT_TRUE(partFiles(folder(v)).empty());
    expectStarted(v, L"sylva.exe", "normal");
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
    oneAtATime();  // the song lands before z.bin fails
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
        launcher::FileHandle held(CreateFileW(file(v, "held.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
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

// An installed version whose update fails after it changed the folder mixes
// two versions: the failure is shown and the game is not started. One that
// failed before changing anything starts as it is.
TEST_F(PlayTest, AFailureAfterTheFolderChangedIsNeverShownAsAStart) {
    oneAtATime();  // a.bin is placed before m.bin is tried
    const std::string aNew = noise(200, 61), mNew = noise(20000, 62);
    struct Case {
        const char* what;
        bool aUpToDate;  // then m.bin is the first and only file to fetch
        std::string faults;
        std::function<void(const update::Manifest&)> breakIt;
        const char* shown;  // the status after "Échec : ", or null: started
    };
    const Case cases[] = {
        {"missing on the server after a file was placed", false, "",
         [&](const update::Manifest& s) { served->remove("files/" + s.files.at("m.bin").sha256); },
         "m.bin a répondu 404"},
        {"cut after a file was placed", false, "_/cut/5000/", [](const update::Manifest&) {},
         "téléchargement de m.bin coupé"},
        {"damaged after a file was placed", false, "",
         [&](const update::Manifest& s) { served->put("files/" + s.files.at("m.bin").sha256, noise(20000, 63)); },
         "m.bin est arrivé abîmé"},
        {"missing on the server, nothing placed before", true, "",
         [&](const update::Manifest& s) { served->remove("files/" + s.files.at("m.bin").sha256); }, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "14." + std::to_string(n++) + ".0";
        const Files current = {{"a.bin", aNew}, {"m.bin", mNew}, {"sylva.exe", game}};
        const Files previous = {{"a.bin", c.aUpToDate ? aNew : noise(150, 64)}, {"m.bin", "old m"},
                                {"sylva.exe", game}};
        const update::Manifest s = publish(v, current, 2);
        c.breakIt(s);
        const update::Manifest old = manifestOf(previous, 1);
        installLocally(v, previous, old);
        const std::string base = faulty(c.faults);
        useBase(base);

        const Seen seen = runPlay(row(v, true, true), false);

        EXPECT_EQ(content(v, "m.bin"), "old m");
        if (c.shown) {
            EXPECT_EQ(seen.finalStatus, L"Échec : " + launcher::fromUtf8(c.shown));
            EXPECT_FALSE(seen.closed);
            EXPECT_FALSE(testenv::exists(report)) << "the game was started";
            EXPECT_TRUE(content(v, "a.bin") == aNew);
            EXPECT_TRUE(rowInstalled(v));
        } else {
            EXPECT_TRUE(seen.closed);
            EXPECT_EQ(record(v), update::write(old));
            expectStarted(v, L"sylva.exe", "normal");
        }
    }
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

// What the record lists is exactly on disk: every recorded file holds the
// content its entry gives. Returns how many entries `s` has as recorded.
int recordedAsServer(const std::string& recordText, const update::Manifest& s,
                     const std::function<std::string(const std::string&)>& content) {
    update::Manifest recorded;
    EXPECT_TRUE(update::parse(recordText, recorded));
    int same = 0;
    for (const auto& entry : recorded.files) {
        EXPECT_EQ(testenv::sha256Hex(content(entry.first)), entry.second.sha256)
            << entry.first << " is not what the record says";
        const auto wanted = s.files.find(entry.first);
        if (wanted != s.files.end() && wanted->second == entry.second) ++same;
    }
    return same;
}

// Eight transfers at once and one fails: the others stop, no temporary file
// stays, and the record lists exactly the files placed, each as it is on disk.
TEST_F(PlayTest, TheFirstFailureAmongEightTransfersStopsThemAll) {
    struct Case {
        const char* what;
        const char* prefix;  // misbehaviour of the server
        // Makes the fault in version v, whose manifest is s; gives the
        // sentence for the failing file, as the status line names it.
        std::function<std::string(const std::string& v, const update::Manifest& s, const std::string& url)> fault;
        std::size_t asked;  // requests for the failing file
    };
    const std::string bad = noise(9000, 70);  // the only file longer than a cut of 3000
    const Case cases[] = {
        {"a 404 among 8 in flight", "",
         [&](const std::string&, const update::Manifest& s, const std::string& url) {
             served->remove("files/" + s.files.at("k/bad.bin").sha256);
             return url + " a répondu 404";
         },
         1},
        {"a cut, on every attempt", "_/cut/3000/",
         [&](const std::string&, const update::Manifest&, const std::string& url) {
             return "téléchargement de " + url + " coupé";
         },
         4},
        {"a refused write", "",
         [&](const std::string& v, const update::Manifest&, const std::string&) {
             // A folder where the temporary file must be.
             CreateDirectoryW(file(v, "k").c_str(), nullptr);
             CreateDirectoryW(launcher::temporaryFor(file(v, "k/bad.bin")).c_str(), nullptr);
             return std::string("impossible d'écrire k/bad.bin");
         },
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "10.0." + std::to_string(n++);
        Files current = {{"k/bad.bin", bad}};
        for (int i = 0; i < 30; ++i) current["f" + std::to_string(100 + i)] = noise(2000, 200 + n * 40 + i);
        const update::Manifest s = publish(v, current, 2);
        installLocally(v, {}, update::Manifest());
        const std::string base = c.prefix[0] ? faulty(c.prefix) : served->url();
        // The status line names the failing file by its manifest path.
        const std::string sentence = c.fault(v, s, "k/bad.bin");
        useBase(base);
        const std::size_t mark = served->requests().size();

        const Seen seen = runPlay(row(v, true, false), false);

        EXPECT_EQ(seen.finalStatus, L"Échec : " + launcher::fromUtf8(sentence));
        EXPECT_FALSE(seen.busyAtEnd);
        std::size_t asked = 0;
        for (const auto& r : requestsFrom(mark)) asked += r == "files/" + s.files.at("k/bad.bin").sha256;
        EXPECT_EQ(asked, c.asked);
        std::vector<std::wstring> parts = partFiles(folder(v));
        EXPECT_TRUE(parts.empty()) << "a temporary file was left";
        const int placed = recordedAsServer(record(v), s, [&](const std::string& p) { return content(v, p); });
        EXPECT_LT(placed, static_cast<int>(current.size()));
        EXPECT_FALSE(testenv::exists(report)) << "the game started";
        DeleteFileW((folder(v) + L"installed.txt").c_str());  // no copies for the next case
    }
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

// A big file's transfer that stopped short resumes from its kept temporary
// file: the server's 206 sends the rest, a 200 the whole again; a temporary
// file kept for another digest is started afresh.
TEST_F(PlayTest, ABigFileResumesFromItsKeptTemporaryFile) {
    const std::string big = noise(2u << 20, 100), other = noise(2u << 20, 101);
    struct Case {
        const char* what;
        std::string keptFor;  // the digest the kept temporary file says it is for
        std::string keptBytes;
        const char* prefix;   // misbehaviour of the server
        bool ranged;          // a Range header was sent
    };
    const std::string held = big.substr(0, 700000);
    const Case cases[] = {
        {"206 with the rest", testenv::sha256Hex(big), held, "", true},
        {"200 with the whole", testenv::sha256Hex(big), held, "_/norange/", true},
        {"kept for another digest", testenv::sha256Hex(other), other.substr(0, 700000), "", false},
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
        setKeepOpen(true);

        const Seen seen = runPlay(row(v, true, true), false);

        EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
        EXPECT_TRUE(content(v, "big.pak") == big);
        const auto after = served->ranges();
        ASSERT_EQ(after.size(), ranges + (c.ranged ? 1 : 0));
        if (c.ranged) {
            EXPECT_NE(after.back().find("bytes=700000-"), std::string::npos) << after.back();
        }
        EXPECT_TRUE(partFiles(folder(v)).empty());
        EXPECT_EQ(record(v), update::write(s));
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

// Transient failures are retried up to three times; a 4xx answer and a wrong
// digest after a complete body are not.
TEST_F(PlayTest, TransientFailuresAreRetriedOthersAreNot) {
    struct Case {
        const char* what;
        const char* prefix;  // misbehaviour of the server (the manifest is too short for cuts)
        const char* served;  // what the server holds for x.bin: "right", "none" or "wrong"
        bool starts;
        std::size_t asked;  // requests for x.bin
    };
    const Case cases[] = {
        {"a 503 then 200", "_/times/1/_/status/503/", "right", true, 2},
        {"a reset then whole", "_/times/1/_/reset/500/", "right", true, 2},
        {"three cuts then whole", "_/times/3/_/cut/500/", "right", true, 4},
        {"a 404", "", "none", false, 1},
        {"wrong bytes", "", "wrong", false, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "13.0." + std::to_string(n++);
        const std::string x = noise(6000, 120 + n);
        const update::Manifest s = publish(v, {{"sylva.exe", game}, {"x.bin", x}}, 1);
        const std::string digest = s.files.at("x.bin").sha256;
        if (std::string(c.served) == "none") served->remove("files/" + digest);
        if (std::string(c.served) == "wrong") served->put("files/" + digest, noise(6000, 99));
        installLocally(v, {{"sylva.exe", game}}, manifestOf({{"sylva.exe", game}}, 0));
        useBase(c.prefix[0] ? faulty(c.prefix) : served->url());
        setKeepOpen(true);
        const std::size_t mark = served->requests().size();

        const Seen seen = runPlay(row(v, true, false), false);

        std::size_t asked = 0;
        for (const auto& r : requestsFrom(mark)) asked += r == "files/" + digest;
        EXPECT_EQ(asked, c.asked);
        if (c.starts) {
            EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
            EXPECT_TRUE(content(v, "x.bin") == x);
            gameReport();
        } else {
            EXPECT_EQ(seen.finalStatus.compare(0, 8, L"Échec : "), 0) << launcher::toUtf8(seen.finalStatus);
        }
        EXPECT_TRUE(partFiles(folder(v)).empty());
        DeleteFileW((folder(v) + L"installed.txt").c_str());
    }
}

// A server that trickles bytes: fewer than 1 KiB in the stall window fails
// the update, after its retries, with the sentence of the stall.
TEST_F(PlayTest, AStalledTransferEndsTheUpdate) {
    launcher::writeStartup().stallWindow = 800;
    const std::string v = "14.0.0";
    const update::Manifest s = publish(v, {{"x.bin", noise(6000, 130)}}, 1);
    const std::string base = faulty("_/trickle/3/");  // the manifest still comes within a window
    useBase(base);
    const Seen seen = runPlay(row(v, true, false), false);
    launcher::writeStartup().stallWindow = 60000;
    EXPECT_EQ(seen.finalStatus, L"Échec : téléchargement de x.bin bloqué");
    EXPECT_FALSE(seen.busyAtEnd);
    EXPECT_TRUE(partFiles(folder(v)).empty());
}

// While nothing arrives the text beside the status line says so, its speed
// fallen to what really arrives, and each retry says so in the status line.
TEST_F(PlayTest, AStallShowsAndEachRetrySaysSo) {
    launcher::writeStartup().stallWindow = 3000;
    const std::string v = "14.2.0";
    publish(v, {{"sylva.exe", game}, {"x.bin", noise(200000, 133)}}, 1);
    installLocally(v, {}, update::Manifest());
    // The manifest comes at once; each file gives a piece's worth, then
    // trickles (about 200 bytes a second) until its stall; the retry is served.
    useBase(faulty("_/times/1/_/burst/70000/_/trickle/5/"));
    setKeepOpen(true);
    const Seen seen = runPlay(row(v, true, false), false);
    launcher::writeStartup().stallWindow = 60000;
    EXPECT_EQ(seen.finalStatus, widen(v) + L" a démarré.");
    gameReport();
    bool waited = false;
    for (const std::wstring& t : seen.transfers)
        waited = waited || t.find(L" \u00B7 0,0 Mo/s \u00B7 en attente du serveur\u2026") != std::wstring::npos;
    EXPECT_TRUE(waited) << "no text said that the server was awaited";
    // Named by its manifest path (the two files stall at once: either shows).
    EXPECT_TRUE(anyContains(seen.statuses, L"téléchargement de x.bin bloqué, nouvel essai 1/3 dans 1 s") ||
                anyContains(seen.statuses, L"téléchargement de sylva.exe bloqué, nouvel essai 1/3 dans 1 s"))
        << ::testing::PrintToString(seen.statuses);
}

// One file that fails for good among transfers that are being retried: the
// others end their pauses and try no more (8 requests, not 8 times 4).
TEST_F(PlayTest, AFailureForGoodEndsTheOthersRetries) {
    launcher::writeStartup().retryPause = 2000;
    const std::string v = "14.3.0";
    Files current;
    for (int i = 0; i < 8; ++i) current["f" + std::to_string(i)] = noise(3000, 140 + i);
    const update::Manifest s = publish(v, current, 1);
    installLocally(v, {}, update::Manifest());
    // The server answers 503 for every content but f7, which it does not have.
    const std::string f7 = s.files.at("f7").sha256;
    served->remove("files/" + f7);
    useBase(faulty("_/unless/versions/_/unless/" + f7 + "/_/status/503/"));
    const std::size_t mark = served->requests().size();
    const Seen seen = runPlay(row(v, true, false), false);
    launcher::writeStartup().retryPause = 1;
    std::size_t asked = 0;
    for (const auto& r : requestsFrom(mark)) asked += r.compare(0, 6, "files/") == 0;
    EXPECT_EQ(asked, 8u);
    EXPECT_EQ(seen.finalStatus, L"Échec : f7 a répondu 404");
}

// Escape while files download (through the session it cancels): the
// transfers stop, the folder and the record stay as after a failure, nothing
// starts, and the status says so.
TEST_F(PlayTest, ACancelStopsTheDownloadsAndSaysSo) {
    const std::string v = "14.1.0";
    const Files current = {{"a.bin", noise(300, 131)}, {"slow.bin", noise(40000, 132)}};
    const update::Manifest s = publish(v, current, 1);
    installLocally(v, {}, update::Manifest());
    useBase(faulty("_/trickle/2/"));  // slow.bin would take more than a minute
    bool cancelled = false;
    const Seen seen = runPlay(row(v, true, false), false, [&](const std::wstring& text) {
        if (cancelled || text.find(L"slow.bin") == std::wstring::npos) return;
        auto state = launcher::shared.lock();
        ASSERT_NE(state->transfer, nullptr);
        state->transfer->cancel();
        cancelled = true;
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(seen.finalStatus, L"Téléchargement de 14.1.0 annulé.");
    EXPECT_FALSE(seen.busyAtEnd);
    EXPECT_FALSE(seen.closed);
    EXPECT_EQ(launcher::shared.lock()->transfer, nullptr);
    EXPECT_TRUE(partFiles(folder(v)).empty());
    recordedAsServer(record(v), s, [&](const std::string& p) { return content(v, p); });
    EXPECT_FALSE(testenv::exists(file(v, "slow.bin")));
    EXPECT_FALSE(testenv::exists(report));
}

// Escape while the manifest is fetched or retried ends the run at once:
// nothing is fetched or started, not even the installed version.
TEST_F(PlayTest, ACancelWhileTheManifestComesStartsNothing) {
    launcher::writeStartup().retryPause = 60000;
    struct Case {
        const char* what;
        const char* fault;
        const wchar_t* when;  // the status text at which Escape comes
    };
    const Case cases[] = {
        {"in a retry pause", "_/status/503/", L"nouvel essai 1/3"},
        {"while the manifest trickles", "_/trickle/20/", L"Vérification de "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string v = "14.4." + std::to_string(n++);
        const Files current = {{"sylva.exe", game}, {"a.bin", noise(300, 150)}};
        publish(v, current, 2);
        installLocally(v, {{"sylva.exe", game}}, manifestOf({{"sylva.exe", game}}, 1));
        useBase(faulty(c.fault));
        const std::size_t mark = served->requests().size();
        const ULONGLONG start = GetTickCount64();
        bool cancelled = false;
        const Seen seen = runPlay(row(v, true, true), false, [&](const std::wstring& text) {
            if (cancelled || text.find(c.when) == std::wstring::npos) return;
            Sleep(300);  // into the fetch
            auto state = launcher::shared.lock();
            ASSERT_NE(state->transfer, nullptr);
            state->transfer->cancel();
            cancelled = true;
        });
        EXPECT_TRUE(cancelled);
        EXPECT_LT(GetTickCount64() - start, 20000u) << "the cancel waited for the fetch";
        EXPECT_EQ(seen.finalStatus, L"Téléchargement de " + widen(v) + L" annulé.");
        EXPECT_FALSE(seen.closed);
        EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"versions/" + v + ".txt"});
        EXPECT_FALSE(testenv::exists(report)) << "the game started";
        EXPECT_EQ(launcher::shared.lock()->transfer, nullptr);
    }
    launcher::writeStartup().retryPause = 1;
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
