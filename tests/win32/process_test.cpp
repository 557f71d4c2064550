// startProcess with the demo game, whose report (SYLVARAN_GAME_REPORT) shows
// the command line, current folder and path it was started with.
#include "launcher/core/process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/text.h"
#include "tests/win32/support/test_env.h"

namespace {

// The demo game of this build: <build>/demo/, beside <build>/tests/win32/.
std::wstring demoFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    std::wstring self(buffer, n);
    // Each cut drops the backslash too, so the next rfind lands one folder higher:
    // C:\b\tests\win32\t.exe becomes C:\b\tests\win32, then C:\b\tests, then C:\b, and the result
    // is C:\b\demo\. Moving the test program to another depth breaks this.
    std::wstring folder = self.substr(0, self.rfind(L'\\'));  // tests\win32
    folder = folder.substr(0, folder.rfind(L'\\'));           // tests
    folder = folder.substr(0, folder.rfind(L'\\'));           // the build
    return folder + L"\\demo\\";
}

// A final line break adds no empty entry, while blank lines in between are kept: "a\n\nb\n" gives
// three. The tests rely on this when they expect exactly four lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Copies the demo game into `folder` and points its report at `report`.
class Game {
public:
    // `folder` must end with a backslash, since file names are appended directly. Only its last
    // level is created, so its parent must exist; the result is ignored because some tests pass
    // the scratch folder itself.
    Game(const std::wstring& folder, const std::wstring& report) : report_(report) {
        CreateDirectoryW(folder.c_str(), nullptr);
        // CopyFileW stands before `&& copied_`, so the second copy is tried even when the first
        // failed, and one failure keeps copied_ false.
        for (const wchar_t* name : {L"sylva.exe", L"sylva.console.exe"})
            copied_ = CopyFileW((demoFolder() + name).c_str(), (folder + name).c_str(), FALSE) && copied_;
        // The variable belongs to the whole test process: a second Game alive at the same time
        // would replace this path, and destroying either one would clear it.
        SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", report.c_str());
    }
    // A null value removes the variable instead of leaving it empty.
    ~Game() { SetEnvironmentVariableW(L"SYLVARAN_GAME_REPORT", nullptr); }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    bool copied() const { return copied_; }

    // The report's lines once the game has written it.
    std::vector<std::string> report() const {
        testenv::waitFor([&] { return testenv::exists(report_); });
        return lines(testenv::readWhole(report_));
    }

private:
    std::wstring report_;
    bool copied_ = true;
};

}  // namespace

TEST(Process, PathWithBlanksAndEmptyCommandLine) {
    testenv::TempFolder scratch("process-blanks");
    const std::wstring dir = scratch.path() + L"Mes jeux\\Sylva 1.2.3\\";
    // Game creates only the last folder level, so "Mes jeux" has to be there first.
    CreateDirectoryW((scratch.path() + L"Mes jeux").c_str(), nullptr);
    Game game(dir, scratch.path() + L"report.txt");
    ASSERT_TRUE(game.copied());

    const std::wstring exe = dir + L"sylva.exe";
    ASSERT_TRUE(launcher::startProcess(exe, dir, 0, L""));
    const auto report = game.report();
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0], launcher::toUtf8(L"\"" + exe + L"\""));  // its whole command line
    // The game reports its current folder without the final backslash that dir carries.
    EXPECT_EQ(report[1], launcher::toUtf8(dir.substr(0, dir.size() - 1)));
    EXPECT_EQ(report[2], launcher::toUtf8(exe));
    EXPECT_EQ(report[3], "normal");
}

TEST(Process, EmptyExeTakesTheProgramFromTheCommandLine) {
    testenv::TempFolder scratch("process-cmdline");
    const std::wstring dir = scratch.path() + L"jeu\\";
    Game game(dir, scratch.path() + L"report.txt");
    ASSERT_TRUE(game.copied());

    const std::wstring exe = dir + L"sylva.console.exe";
    const std::wstring commandLine = L"\"" + exe + L"\" --un \"deux trois\"";
    // The current folder is the scratch folder, not the one holding the program, so the second
    // report line shows that the folder argument was used and not the program's own location.
    ASSERT_TRUE(launcher::startProcess(L"", scratch.path(), CREATE_NO_WINDOW, commandLine));
    const auto report = game.report();
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0], launcher::toUtf8(commandLine));
    EXPECT_EQ(report[1], launcher::toUtf8(scratch.path().substr(0, scratch.path().size() - 1)));
    EXPECT_EQ(report[2], launcher::toUtf8(exe));
    EXPECT_EQ(report[3], "console");
}

TEST(Process, GivenCommandLineIsPassedAsItIs) {
    testenv::TempFolder scratch("process-given");
    Game game(scratch.path(), scratch.path() + L"report.txt");
    ASSERT_TRUE(game.copied());
    const std::wstring exe = scratch.path() + L"sylva.exe";
    // The command line does not name the program: its first word is "jeu", so the game can only
    // have been found through exe. The accented letter checks that the text survives the trip as
    // UTF-16 and back as UTF-8.
    ASSERT_TRUE(launcher::startProcess(exe, scratch.path(), 0, L"jeu --fen\u00eatre"));
    const auto report = game.report();
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0], launcher::toUtf8(L"jeu --fen\u00eatre"));
    EXPECT_EQ(report[2], launcher::toUtf8(exe));
}

TEST(Process, MissingProgramFailsAndLeavesNothingOpen) {
    testenv::TempFolder scratch("process-missing");
    struct Case {
        const char* name;
        std::wstring exe;
        std::wstring dir;
        std::wstring commandLine;
    };
    const Case cases[] = {
        {"missing exe", scratch.path() + L"absent.exe", scratch.path(), L""},
        {"missing exe with blanks", scratch.path() + L"pas l\u00e0\\sylva.exe", scratch.path(), L""},
        {"missing folder", scratch.path() + L"absent.exe", scratch.path() + L"absent\\", L""},
        {"command line names nothing", L"", scratch.path(), L"\"" + scratch.path() + L"absent.exe\" x"},
        {"nothing at all", L"", scratch.path(), L""},
    };
    const int before = testenv::handleCount();
    // Repetition makes a leak stand out: one handle lost per failure would add 50, far above the 2
    // allowed below.
    for (int round = 0; round < 10; ++round)
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_FALSE(launcher::startProcess(c.exe, c.dir, 0, c.commandLine));
        }
    EXPECT_LE(testenv::handleCount(), before + 2);  // 50 failures left no handle behind
}

TEST(Process, StartedProgramIsNotHeld) {
    testenv::TempFolder scratch("process-held");
    const std::wstring report = scratch.path() + L"report.txt";
    Game game(scratch.path(), report);
    ASSERT_TRUE(game.copied());
    const std::wstring exe = scratch.path() + L"sylva.exe";
    const int before = testenv::handleCount();
    for (int i = 0; i < 5; ++i) {
        // A report left by the previous round would end the wait in report() at once, and its four
        // lines would pass for those of the new start. In the first round there is nothing to
        // delete, and the failure is harmless.
        DeleteFileW(report.c_str());
        ASSERT_TRUE(launcher::startProcess(exe, scratch.path(), 0, L""));
        ASSERT_EQ(game.report().size(), 4u);
    }
    // Neither the process nor its thread handle is kept.
    EXPECT_LE(testenv::handleCount(), before + 2);
}
