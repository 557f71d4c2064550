// The launcher's self-update against the test server. The "launchers" are the
// demo game's two builds: the running copy is sylva.console.exe, the new one
// sylva.exe, which with SYLVARAN_GAME_REPORT set writes how it was started and
// ends at once.
#include "launcher/catalogue/self_update.h"

#include <cctype>
#include <cwctype>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/catalogue/catalogue.h"
#include "launcher/core/handles.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "tests/win32/support/file_calls.h"
#include "tests/win32/support/test_env.h"

namespace {

const std::wstring updating = L"Mise à jour du lanceur...";
const std::wstring untouched = L"(status before the update)";
constexpr std::size_t limit = 67108863;

// The build folder: this test runs from ${build}/tests/win32/.
std::wstring buildFolder() {
    wchar_t buffer[MAX_PATH] = {};
    std::wstring path(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
    for (int i = 0; i < 3; ++i) path.erase(path.rfind(L'\\'));
    return path + L"\\";
}

std::string demo(const wchar_t* name) {
    const std::string bytes = testenv::readWhole(buildFolder() + L"demo\\" + name);
    if (bytes.empty()) throw std::runtime_error("the demo game is not built");
    return bytes;
}

// A program padded with trailing data up to `size` bytes: it still starts, the
// loader ignores what follows the image.
std::string padded(std::string program, std::size_t size) {
    program.reserve(size);
    for (std::size_t i = program.size(); i < size; ++i) program += static_cast<char>(i & 0xFF);
    return program;
}

// Compares a file with the bytes expected, without printing megabytes of them.
::testing::AssertionResult holds(const std::wstring& path, const std::string& expected) {
    const std::string actual = testenv::readWhole(path);
    if (actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << launcher::toUtf8(path) << " holds " << actual.size() << " other bytes, not the "
           << expected.size() << " expected";
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string withoutTrailingBackslash(std::string path) {
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        launcher::writeStartup().home = folder.path();
        launcher::writeStartup().exeFolder = folder.path();
        launcher::writeStartup().selfPath = launcher::installedExe();
        testenv::writeFile(launcher::startup.selfPath, running);
        launcher::startLog(folder.path());
        pointAt(server.url());
        messages = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(messages, nullptr);
        launcher::writeStartup().window = messages;
        report = folder.path() + L"report.txt";
        SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", report.c_str());
        auto s = launcher::shared.lock();
        s->status = untouched;
        s->progress = -1.0f;
        s->rows.clear();
        s->busy = true;
    }

    void TearDown() override {
        SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", nullptr);
        launcher::writeStartup().window = nullptr;
        DestroyWindow(messages);
        // A started launcher keeps its file until it has ended.
        testenv::waitFor([&] {
            return !testenv::exists(launcher::startup.selfPath) ||
                   DeleteFileW(launcher::startup.selfPath.c_str());
        });
    }

    void pointAt(const std::string& url) {
        testenv::writeFile(folder.path() + L"launcher.cfg", "url=" + url + "\n");
    }

    std::wstring status() {
        auto s = launcher::shared.lock();
        return s->status;
    }

    // The event of the log's last line, after its date and time.
    std::string lastLogged() {
        std::string text = testenv::readWhole(folder.path() + L"launcher.log");
        if (text.size() >= 2) text.resize(text.size() - 2);
        const std::size_t start = text.rfind("\r\n");
        text = text.substr(start == std::string::npos ? 0 : start + 2);
        return text.size() > 25 ? text.substr(25) : text;
    }

    bool closeRequested() {
        MSG message;
        return PeekMessageW(&message, messages, launcher::closeMessage, launcher::closeMessage,
                            PM_REMOVE) != 0;
    }

    // What a failed update must leave: the running file as it was, nothing else.
    void expectRunningFileBack() {
        EXPECT_TRUE(holds(launcher::startup.selfPath, running));
        EXPECT_FALSE(testenv::exists(launcher::installedExe() + L".new"));
        EXPECT_FALSE(testenv::exists(launcher::installedExe() + L".old"));
        EXPECT_FALSE(closeRequested());
    }

    // The started program's report: command line, folder, own path, build.
    void expectStartedInHome(const std::string& newLauncher) {
        ASSERT_TRUE(testenv::waitFor([&] { return testenv::exists(report); }))
            << "the new launcher did not start";
        const std::vector<std::string> said = lines(testenv::readWhole(report));
        ASSERT_GE(said.size(), 4u);
        const std::string self = launcher::toUtf8(launcher::startup.selfPath);
        EXPECT_EQ(said[0], "\"" + self + "\"");
        EXPECT_EQ(withoutTrailingBackslash(said[1]),
                  withoutTrailingBackslash(launcher::toUtf8(launcher::startup.home)));
        // The system reports the file's own spelling of the path.
        EXPECT_EQ(upper(said[2]), upper(self));
        EXPECT_EQ(said[3], "normal") << "not the new file that was started";
        EXPECT_TRUE(holds(launcher::startup.selfPath, newLauncher));
        EXPECT_TRUE(holds(launcher::installedExe() + L".old", running));
        EXPECT_FALSE(testenv::exists(launcher::installedExe() + L".new"));
    }

    const std::string running = demo(L"sylva.console.exe");
    const std::string fresh = demo(L"sylva.exe");
    testenv::TempFolder folder{"self-update-home"};
    testenv::ServedFolder server{"self-update"};
    std::wstring report;
    HWND messages = nullptr;
};

TEST_F(SelfUpdateTest, CurrentLauncherCostsOneSmallFetch) {
    server.put("launcher.txt", testenv::sha256Hex(running) + "\r\n");
    server.put("sylvaran-launcher.exe", fresh);
    EXPECT_FALSE(launcher::selfUpdate());
    EXPECT_EQ(server.requests(), std::vector<std::string>{"launcher.txt"});
    EXPECT_EQ(status(), untouched);
    EXPECT_EQ(lastLogged(), "mise à jour du lanceur : lanceur à jour (" + testenv::sha256Hex(running) + ")");
    EXPECT_TRUE(holds(launcher::startup.selfPath, running));
    EXPECT_FALSE(testenv::exists(launcher::installedExe() + L".new"));
    EXPECT_FALSE(closeRequested());
}

TEST_F(SelfUpdateTest, NoUsableDigestMeansNoUpdate) {
    std::string blank = testenv::sha256Hex(fresh);
    blank[20] = ' ';
    struct Case {
        const char* name;
        bool served;  // false: no "launcher.txt" (404)
        std::string text;
    };
    const Case cases[] = {
        {"upper case", true, upper(testenv::sha256Hex(fresh)) + "\n"},
        {"63 digits", true, testenv::sha256Hex(fresh).substr(0, 63) + "\n"},
        {"blank inside", true, blank},
        {"line end first", true, "\n" + testenv::sha256Hex(fresh)},
        {"empty", true, ""},
        {"missing", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testenv::ServedFolder site("self-update-digest");
        if (c.served) site.put("launcher.txt", c.text);
        site.put("sylvaran-launcher.exe", fresh);
        pointAt(site.url());
        EXPECT_FALSE(launcher::selfUpdate());
        EXPECT_EQ(site.requests(), std::vector<std::string>{"launcher.txt"});
        EXPECT_EQ(status(), untouched);
        expectRunningFileBack();
    }
}

TEST_F(SelfUpdateTest, NewLauncherIsSwappedInAndStarted) {
    // Exactly 64 digits, no line end.
    server.put("launcher.txt", testenv::sha256Hex(fresh));
    server.put("sylvaran-launcher.exe", fresh);
    EXPECT_TRUE(launcher::selfUpdate());
    EXPECT_TRUE(closeRequested());
    EXPECT_EQ(status(), updating);
    // The demo program has no version resource, and an unsigned tree announces none.
    EXPECT_EQ(lastLogged(),
              "mise à jour du lanceur : lanceur de version inconnue (" + testenv::sha256Hex(fresh) + ") démarré");
    expectStartedInHome(fresh);
}

TEST_F(SelfUpdateTest, LauncherJustUnderTheLimitIsAccepted) {
    const std::string big = padded(fresh, limit);
    server.put("launcher.txt", testenv::sha256Hex(big) + "\n");
    server.put("sylvaran-launcher.exe", big);
    EXPECT_TRUE(launcher::selfUpdate());
    EXPECT_TRUE(closeRequested());
    expectStartedInHome(big);
}

TEST_F(SelfUpdateTest, FailuresPutTheRunningFileBack) {
    const std::string notAProgram(3000, 'x');
    const std::string tooBig = padded(fresh, limit + 1);
    struct Case {
        const char* name;
        const std::string& announced;  // the file whose digest "launcher.txt" names
        const std::string& served;
        std::string prefix;  // misbehaviour in front of the folder's URL
        std::string logged;  // how the log's line ends ("" for its URL)
    };
    const std::string stale = fresh + "x";
    const Case cases[] = {
        {"wrong digest", fresh, stale, "",
         "le lanceur reçu (" + testenv::sha256Hex(stale) + ") n'est pas " + testenv::sha256Hex(fresh)},
        {"64 MiB", tooBig, tooBig, "", "sylvaran-launcher.exe arrêté"},
        {"cut download", fresh, fresh, "_/cut/4096/", "sylvaran-launcher.exe coupé"},
        {"cannot be started", notAProgram, notAProgram, "", "), ancien remis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto s = launcher::shared.lock();
            s->status = untouched;
        }
        testenv::ServedFolder site("self-update-fail");
        site.put("launcher.txt", testenv::sha256Hex(c.announced) + "\n");
        site.put("sylvaran-launcher.exe", c.served);
        pointAt(testenv::httpBase() + c.prefix + site.url().substr(testenv::httpBase().size()));
        EXPECT_FALSE(launcher::selfUpdate());
        EXPECT_EQ(site.requests(),
                  (std::vector<std::string>{"launcher.txt", "sylvaran-launcher.exe"}));
        EXPECT_EQ(status(), updating);
        const std::string logged = lastLogged();
        EXPECT_EQ(logged.rfind("mise à jour du lanceur : échec, ", 0), 0u) << logged;
        ASSERT_GE(logged.size(), c.logged.size()) << logged;
        EXPECT_EQ(logged.substr(logged.size() - c.logged.size()), c.logged) << logged;
        expectRunningFileBack();
        EXPECT_FALSE(testenv::exists(report));
    }
}

TEST_F(SelfUpdateTest, LoadEndsAfterARestartAndTheNextLoadRemovesTheOldFile) {
    server.put("launcher.txt", testenv::sha256Hex(fresh) + "\n");
    server.put("sylvaran-launcher.exe", fresh);
    server.put("versions.txt", "1.0.0 2024-01-01\n");

    std::thread(launcher::loadVersions).join();
    EXPECT_TRUE(closeRequested());
    expectStartedInHome(fresh);
    {
        auto s = launcher::shared.lock();
        EXPECT_TRUE(s->busy) << "a restarting load publishes nothing";
        EXPECT_TRUE(s->rows.empty());
    }
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"launcher.txt", "sylvaran-launcher.exe"}));

    // The next load (of the new launcher) finds it current and clears ".old".
    std::thread(launcher::loadVersions).join();
    EXPECT_FALSE(testenv::exists(launcher::installedExe() + L".old"));
    EXPECT_TRUE(holds(launcher::startup.selfPath, fresh));
    auto s = launcher::shared.lock();
    EXPECT_FALSE(s->busy);
    ASSERT_EQ(s->rows.size(), 1u);
    EXPECT_EQ(s->rows[0].version.text, "1.0.0");
}

TEST_F(SelfUpdateTest, OnlyTheInstalledCopyUpdatesItself) {
    server.put("launcher.txt", testenv::sha256Hex(fresh) + "\n");
    server.put("sylvaran-launcher.exe", fresh);
    const std::wstring installed = launcher::startup.selfPath;
    launcher::writeStartup().selfPath = folder.path() + L"Downloads\\sylvaran-launcher.exe";
    testenv::writeFile(launcher::startup.selfPath, running);
    std::thread(launcher::loadVersions).join();
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"versions.txt"}));
    EXPECT_TRUE(holds(installed, running));

    // The comparison ignores case.
    std::wstring shouted = installed;
    for (auto& c : shouted) c = static_cast<wchar_t>(std::towupper(c));
    launcher::writeStartup().selfPath = shouted;
    std::thread(launcher::loadVersions).join();
    EXPECT_TRUE(closeRequested());
    expectStartedInHome(fresh);
}

// A launcher installed from a read-only download, with the read-only ".old" an
// earlier update left: the update still goes through, the new ".old" is not
// read-only, and the next start removes it.
TEST_F(SelfUpdateTest, ReadOnlyCopiesDoNotStopTheUpdate) {
    server.put("launcher.txt", testenv::sha256Hex(fresh) + "\n");
    server.put("sylvaran-launcher.exe", fresh);
    const std::wstring old = launcher::installedExe() + L".old";
    testenv::writeFile(old, "MZ ancienne copie");
    testenv::markReadOnly(old);
    testenv::markReadOnly(launcher::startup.selfPath);
    ASSERT_TRUE(testenv::readOnly(old) && testenv::readOnly(launcher::startup.selfPath));

    EXPECT_TRUE(launcher::selfUpdate());
    EXPECT_TRUE(closeRequested());
    expectStartedInHome(fresh);
    EXPECT_FALSE(testenv::readOnly(old));
    EXPECT_FALSE(testenv::readOnly(launcher::startup.selfPath));

    testenv::markReadOnly(old);
    launcher::removeOldCopy();
    EXPECT_FALSE(testenv::exists(old));
}

// The rollback of a failed update is checked: when the running file cannot be
// moved back (here it is held open, as a scanner would), a copy of it takes
// its place, and a launcher already at `selfPath` stays.
TEST_F(SelfUpdateTest, RestoreSelfNeverLeavesTheLauncherMissing) {
    const std::wstring old = launcher::installedExe() + L".old";
    struct Case {
        const char* name;
        bool held;              // ".old" open without delete sharing
        bool newAtSelf;         // the new launcher already at `selfPath`
        const std::string& atSelf;  // what `selfPath` holds afterwards
        bool oldKept;
    };
    const Case cases[] = {
        {"moved back", false, false, running, false},
        {"moved back over the new one", false, true, running, false},
        {"held: copied back", true, false, running, true},
        {"held: the new one stays", true, true, fresh, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(launcher::startup.selfPath.c_str());
        testenv::writeFile(old, running);
        if (c.newAtSelf) testenv::writeFile(launcher::startup.selfPath, fresh);
        {
            launcher::KernelHandle holder(CreateFileW(old.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(holder.valid());
            if (!c.held) holder.close();
            EXPECT_TRUE(launcher::restoreSelf(old));
        }
        EXPECT_TRUE(holds(launcher::startup.selfPath, c.atSelf));
        EXPECT_EQ(testenv::exists(old), c.oldKept);
        DeleteFileW(old.c_str());
    }
}

// The new launcher reaches the disk before it takes the running one's name:
// a power cut in between never leaves a launcher of zeros at selfPath.
TEST_F(SelfUpdateTest, TheNewLauncherReachesTheDiskBeforeItsName) {
    server.put("launcher.txt", testenv::sha256Hex(fresh));
    server.put("sylvaran-launcher.exe", fresh);
    std::vector<testenv::FileCall> calls;
    {
        testenv::FileCalls recording;
        EXPECT_TRUE(launcher::selfUpdate());
        calls = recording.calls();
    }
    EXPECT_TRUE(closeRequested());
    expectStartedInHome(fresh);
    const std::wstring newFile = launcher::installedExe() + L".new";
    std::size_t flushed = calls.size(), moved = calls.size();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].kind == testenv::FileCall::flush && calls[i].path == newFile && flushed == calls.size())
            flushed = i;
        if (calls[i].kind == testenv::FileCall::move && calls[i].path == newFile &&
            calls[i].to == launcher::startup.selfPath)
            moved = i;
    }
    ASSERT_LT(moved, calls.size()) << "the new launcher was not moved into place";
    EXPECT_LT(flushed, moved) << "the new launcher was not flushed before its move";
}

}  // namespace
