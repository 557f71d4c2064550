// "launcher.log": the form of a line, what never reaches it (secrets, line
// breaks, endless texts), the rotation at 1 MiB to "launcher.log.1", and lines
// written at once by many threads while the shared lock is held elsewhere.
#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/log.h"
#include "launcher/core/state.h"
#include "tests/win32/support/test_env.h"

namespace {

using testenv::exists;
using testenv::readWhole;
using testenv::TempFolder;

// The lines of a log file without their "\r\n", which every line must have.
std::vector<std::string> linesOf(const std::wstring& path) {
    const std::string text = readWhole(path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without its end: " << text.substr(start);
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The event of a line, after its date, time and two blanks.
std::string eventOf(const std::string& line) {
    static const std::regex form(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  (.*)$)");
    std::smatch m;
    if (!std::regex_match(line, m, form)) {
        ADD_FAILURE() << "not a log line: " << line;
        return std::string();
    }
    return m[1];
}

class Log : public ::testing::Test {
protected:
    void SetUp() override { launcher::startLog(folder.path()); }
    std::wstring file() const { return folder.path() + L"launcher.log"; }
    std::wstring older() const { return folder.path() + L"launcher.log.1"; }
    TempFolder folder{"log"};
};

}  // namespace

TEST_F(Log, EachEventIsOneDatedLine) {
    launcher::logEvent("démarrage du lanceur");
    launcher::logEvent("ligne\r\ncoupée\tet\x01sale");
    const auto lines = linesOf(file());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(eventOf(lines[0]), "démarrage du lanceur");
    EXPECT_EQ(eventOf(lines[1]), "ligne  coupée et sale");

    // The date is today's, as the local clock gives it.
    SYSTEMTIME now;
    GetLocalTime(&now);
    char today[16];
    std::snprintf(today, sizeof today, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(lines[0].substr(0, 10), today);
}

TEST(Loggable, KeepsNoSecretOfAnyUrl) {
    struct Case {
        const char* event;
        const char* logged;
    };
    const Case cases[] = {
        {"impossible de joindre https://joueur:motdepasse@maj.example/sylvaran/versions.txt (erreur 12029)",
         "impossible de joindre https://maj.example/sylvaran/versions.txt (erreur 12029)"},
        {"serveur https://jeton@maj.example/", "serveur https://maj.example/"},
        {"https://a:b@c@maj.example:8443/x a répondu 404", "https://maj.example:8443/x a répondu 404"},
        {"https://maj.example/versions.txt?cle=secret a répondu 403",
         "https://maj.example/versions.txt?\xE2\x80\xA6 a répondu 403"},
        {"deux https://u:p@a.example/?k=1 et http://v:q@127.0.0.1:8080/f?x",
         "deux https://a.example/?\xE2\x80\xA6 et http://127.0.0.1:8080/f?\xE2\x80\xA6"},
        // An @ in the path or a question mark outside a URL is no secret.
        {"https://maj.example/files/a@b.ogg coupé", "https://maj.example/files/a@b.ogg coupé"},
        {"pourquoi ? rien", "pourquoi ? rien"},
        {"téléchargement de http://127.0.0.1:18080/files/0123 coupé",
         "téléchargement de http://127.0.0.1:18080/files/0123 coupé"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher::loggable(c.event), c.logged) << c.event;
}

TEST(Loggable, CutsAnEndlessTextAtACharacterBoundary) {
    std::string event;
    for (int i = 0; i < 3000; ++i) event += "é";  // two bytes each: 6,000 bytes
    const std::string logged = launcher::loggable(event);
    const std::string ellipsis = "\xE2\x80\xA6";
    ASSERT_GE(logged.size(), ellipsis.size());
    EXPECT_EQ(logged.substr(logged.size() - ellipsis.size()), ellipsis);
    const std::string kept = logged.substr(0, logged.size() - ellipsis.size());
    EXPECT_EQ(kept.size(), 4000u);
    EXPECT_EQ(kept, event.substr(0, 4000));

    event = "a" + event;  // now the 4,000th byte is inside a character
    const std::string odd = launcher::loggable(event);
    EXPECT_EQ(odd.substr(0, odd.size() - ellipsis.size()), event.substr(0, 3999));
}

TEST_F(Log, TurnsOverAtOneMebibyteKeepingOneOlderFile) {
    const std::string padding(1000, 'x');
    // Enough lines for a little more than two files.
    const int count = 2 * static_cast<int>(launcher::logLimit / 1000) + 100;
    for (int i = 0; i < count; ++i) launcher::logEvent("ligne " + std::to_string(i) + " " + padding);

    ASSERT_TRUE(exists(older()));
    EXPECT_FALSE(exists(folder.path() + L"launcher.log.2"));
    for (const std::wstring& path : {file(), older()}) {
        const std::string text = readWhole(path);
        EXPECT_LE(text.size(), launcher::logLimit);
        EXPECT_GT(text.size(), 0u);
    }
    // The older file ends just where the current one begins, and the first
    // file's lines are gone: the second turn replaced it.
    const auto before = linesOf(older());
    const auto now = linesOf(file());
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(now.empty());
    const auto number = [](const std::string& line) {
        std::istringstream in(eventOf(line));
        std::string word;
        int n = -1;
        in >> word >> n;
        return n;
    };
    EXPECT_GT(number(before.front()), 0);
    EXPECT_EQ(number(before.back()) + 1, number(now.front()));
    EXPECT_EQ(number(now.back()), count - 1);
    // A full file holds as many lines as fit, not fewer.
    EXPECT_GT(readWhole(older()).size() + padding.size() + 40, launcher::logLimit);
}

TEST_F(Log, ManyThreadsWriteWholeLinesWithoutTheSharedLock) {
    constexpr int threads = 8;
    constexpr int each = 100;
    {
        // Held for the whole run: logging must never wait for it.
        const auto held = launcher::shared.lock();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < each; ++i)
                    launcher::logEvent("fil " + std::to_string(t) + " ligne " + std::to_string(i));
            });
        for (auto& w : workers) w.join();
    }
    std::set<std::string> seen;
    for (const std::string& line : linesOf(file())) seen.insert(eventOf(line));
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * each));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < each; ++i)
            EXPECT_EQ(seen.count("fil " + std::to_string(t) + " ligne " + std::to_string(i)), 1u);
}

TEST_F(Log, AMissingFolderMakesNoFile) {
    const std::wstring missing = folder.path() + L"absent\\";
    launcher::startLog(missing);
    launcher::logEvent("perdu");
    EXPECT_FALSE(exists(missing));
    EXPECT_EQ(launcher::logPath(), missing + L"launcher.log");
}

// A path in a line of the log never carries the Windows account name: below
// the application data it starts with %APPDATA%, elsewhere below the profile
// with %USERPROFILE%, letter case ignored as Windows does.
TEST(LoggedPath, NamesTheUsersFoldersByTheirVariables) {
    struct Saved {
        const wchar_t* name;
        std::wstring value;
        bool set;
    };
    Saved saved[] = {{L"APPDATA", L"", false}, {L"USERPROFILE", L"", false}};
    for (Saved& s : saved) {
        wchar_t value[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableW(s.name, value, MAX_PATH);
        s.set = n > 0 && n < MAX_PATH;
        s.value.assign(value, s.set ? n : 0);
    }
    SetEnvironmentVariableW(L"APPDATA", L"C:\\users\\joueuse\\AppData\\Roaming\\");
    SetEnvironmentVariableW(L"USERPROFILE", L"C:\\users\\joueuse");
    const std::pair<std::wstring, std::string> cases[] = {
        {L"C:\\users\\joueuse\\AppData\\Roaming\\.sylvaran\\sylvaran-launcher.exe",
         "%APPDATA%\\.sylvaran\\sylvaran-launcher.exe"},
        {L"c:\\USERS\\Joueuse\\appdata\\roaming\\.sylvaran\\", "%APPDATA%\\.sylvaran\\"},
        {L"\\\\?\\C:\\users\\joueuse\\AppData\\Roaming\\.sylvaran\\versions\\1.0.0\\",
         "%APPDATA%\\.sylvaran\\versions\\1.0.0\\"},
        {L"C:\\users\\joueuse\\Downloads\\sylvaran-launcher.exe", "%USERPROFILE%\\Downloads\\sylvaran-launcher.exe"},
        {L"C:\\users\\joueuse", "%USERPROFILE%"},
        {L"C:\\users\\joueuse2\\Downloads\\l.exe", "C:\\users\\joueuse2\\Downloads\\l.exe"},  // another account
        {L"D:\\Jeux\\Sylvaran\\.sylvaran\\", "D:\\Jeux\\Sylvaran\\.sylvaran\\"},
        {L"\\\\?\\UNC\\serveur\\partage\\x.exe", "\\\\serveur\\partage\\x.exe"},
        {L"D:\\Jeux\\caf\u00E9\\", "D:\\Jeux\\caf\xC3\xA9\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(launcher::loggedPath(c.first), c.second) << c.second;
    for (const Saved& s : saved) SetEnvironmentVariableW(s.name, s.set ? s.value.c_str() : nullptr);
}
