// The fixture of the play tests (play_*_test.cpp): a served folder and a data
// folder of their own for each test, play run on a detached thread as the
// window starts it while this thread pumps what the worker posts, the demo
// game as the content that starts, and the helpers that read what a run left.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "tests/win32/support/content.h"
#include "tests/win32/support/test_env.h"
#include "update/manifest.h"

namespace playtest {

using testenv::entries;
using testenv::entryOf;
using testenv::noise;
using testenv::partFiles;
using launcher::widen;

using Files = std::map<std::string, std::string>;  // path -> content

update::Manifest manifestOf(const Files& files, int version);

// The test binary's folder, ending with a backslash.
std::wstring ownFolder();

// The demo game of this build, published as the game's content.
std::string demoGame(const wchar_t* name);

// A window that only receives the worker's posted messages.
HWND messageWindow();

// A child process the test started and ends itself.
class Child {
public:
    Child() = default;
    ~Child() { end(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool start(const std::wstring& exe, std::wstring commandLine);
    // Waits at most `milliseconds` for the process to end: its exit code, or
    // -1 when it still runs.
    long wait(unsigned long milliseconds);
    void end();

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
             const std::function<void(const std::wstring&)>& onStatus = nullptr);

// A path of exactly n bytes, in components of 50.
std::string pathOfLength(std::size_t n);

bool anyContains(const std::vector<std::wstring>& texts, const std::wstring& part);

// What the record lists is exactly on disk: every recorded file holds the
// content its entry gives. Returns how many entries `s` has as recorded.
int recordedAsServer(const std::string& recordText, const update::Manifest& s,
                     const std::function<std::string(const std::string&)>& content);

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
    bool rowUnfinished(const std::string& v) {
        auto s = launcher::shared.lock();
        for (const auto& r : s->rows)
            if (r.version.text == v) return r.unfinished;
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

}  // namespace playtest
