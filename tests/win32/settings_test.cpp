// "launcher.cfg": the url= line that baseUrl picks from the two files, the
// keep-open line and its rewrite, which agree, and the whole-file helpers
// beneath them.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/core/files.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/state.h"
#include "tests/win32/support/test_env.h"

namespace {

// Points home and exeFolder at two fresh folders for one test.
class Settings : public ::testing::Test {
protected:
    // The two TempFolder members are built before SetUp runs, so their paths are ready here. gtest
    // makes a new fixture object for each TEST_F, and there is no TearDown: the launcher's startup
    // state keeps naming these folders until something sets it again.
    void SetUp() override {
        launcher::writeStartup().home = homeFolder.path();
        launcher::writeStartup().exeFolder = exeFolder.path();
    }
    // The file name is appended with no separator, so this relies on path() ending with a
    // backslash.
    std::wstring homeCfg() const { return homeFolder.path() + L"launcher.cfg"; }
    std::wstring exeCfg() const { return exeFolder.path() + L"launcher.cfg"; }

    testenv::TempFolder homeFolder{"cfg-home"};
    testenv::TempFolder exeFolder{"cfg-exe"};
};

// The default base URL, with no settings file at all.
std::string defaultUrl() {
    // The paths are copied by value because the same startup fields are overwritten just below and
    // must be put back afterwards.
    const std::wstring savedHome = launcher::startup.home;
    const std::wstring savedExe = launcher::startup.exeFolder;
    // One folder without a launcher.cfg stands in for both places, so baseUrl finds no url= line
    // and returns its built-in default. Tests compare against that result instead of spelling the
    // address out.
    testenv::TempFolder empty("cfg-none");
    launcher::writeStartup().home = empty.path();
    launcher::writeStartup().exeFolder = empty.path();
    const std::string url = launcher::baseUrl();
    // The fixture's folders have to be back before the caller goes on. Otherwise baseUrl would
    // keep looking in the empty folder and would miss the files a test writes through homeCfg()
    // and exeCfg().
    launcher::writeStartup().home = savedHome;
    launcher::writeStartup().exeFolder = savedExe;
    return url;
}

}  // namespace

// The default is checked by its shape, so its text may change without touching this test.
TEST_F(Settings, DefaultBaseUrlIsHttpsEndingWithSlash) {
    const std::string url = defaultUrl();
    // rfind with a start position of 0 can only match at the very beginning, which makes this a
    // prefix check.
    EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
    EXPECT_GT(url.size(), std::string("https://").size() + 1);
    EXPECT_EQ(url.back(), '/');
    // defaultUrl has put the fixture's home back by now, and no launcher.cfg was written there: a
    // missing file reads as off.
    EXPECT_FALSE(launcher::readKeepOpen());
}

// A null file text leaves the file out, while an empty string would create an empty file. A null
// expected value stands for whatever defaultUrl returned.
struct UrlCase {
    const char* name;
    const char* homeFile;  // nullptr: no file
    const char* exeFile;
    const char* expected;  // nullptr: the default
};

TEST_F(Settings, BaseUrlTakesTheFirstUrlLine) {
    const UrlCase cases[] = {
        {"value ending with a slash", "url=https://a.example/b/\n", nullptr, "https://a.example/b/"},
        {"value without the final slash", "url=https://a.example/b", nullptr, "https://a.example/b/"},
        {"empty value", "url=\n", nullptr, "/"},
        {"empty value before a carriage return", "url=\r\n", nullptr, "/"},
        {"carriage return removed", "url=https://a.example/\r\nkeepOpen=1\r\n", nullptr, "https://a.example/"},
        {"only one carriage return removed", "url=https://a.example/\r\r\n", nullptr, "https://a.example/\r/"},
        {"home file wins", "url=https://home.example/\n", "url=https://exe.example/\n", "https://home.example/"},
        {"exe file when home has none", "keepOpen=1\n", "url=https://exe.example/\n", "https://exe.example/"},
        {"exe file when home is missing", nullptr, "url=https://exe.example/", "https://exe.example/"},
        {"home last line without line feed", "x\nurl=https://home.example", "url=https://exe.example/",
         "https://home.example/"},
        {"first url line of a file", "url=https://one.example/\nurl=https://two.example/\n", nullptr,
         "https://one.example/"},
        {"blank before url= is no url line", " url=https://home.example/\n", "url=https://exe.example/\n",
         "https://exe.example/"},
        {"blank before url= and nothing else", " url=https://home.example/\n", nullptr, nullptr},
        {"key is case-sensitive", "URL=https://home.example/\n", nullptr, nullptr},
        {"value taken unchanged", "url= https://a.example/x y\n", nullptr, " https://a.example/x y/"},
        {"scheme not checked", "url=http://10.0.0.1/", nullptr, "http://10.0.0.1/"},
        {"url line after other lines", "keepOpen=0\n\nfoo=bar\nurl=https://late.example/\n", nullptr,
         "https://late.example/"},
        {"empty home url still decides", "url=\n", "url=https://exe.example/\n", "/"},
    };
    const std::string fallback = defaultUrl();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are removed first because a null entry writes nothing, and the case would
        // then read what the previous one left. DeleteFileW merely fails when there is no file, so
        // its result is ignored.
        DeleteFileW(homeCfg().c_str());
        DeleteFileW(exeCfg().c_str());
        if (c.homeFile) testenv::writeFile(homeCfg(), c.homeFile);
        if (c.exeFile) testenv::writeFile(exeCfg(), c.exeFile);
        EXPECT_EQ(launcher::baseUrl(), c.expected ? std::string(c.expected) : fallback);
    }
}

// The file changes between two calls in one process. A value cached by the first call would come
// back as first.example and fail the second check.
TEST_F(Settings, BaseUrlReadsTheFilesOnEveryCall) {
    testenv::writeFile(homeCfg(), "url=https://first.example/\n");
    EXPECT_EQ(launcher::baseUrl(), "https://first.example/");
    testenv::writeFile(homeCfg(), "url=https://second.example/\n");
    EXPECT_EQ(launcher::baseUrl(), "https://second.example/");
}

// There is no name field: the loop uses the home file's text as the trace, so a failure shows the
// input itself.
struct KeepOpenCase {
    const char* homeFile;
    const char* exeFile;
    bool expected;
};

// The match is a prefix match at the start of a line. "keepOpen=10" therefore reads as on, since
// nothing after the 1 is looked at, while "keepOpen= 1" and "xkeepOpen=1" read as off. Unlike
// url=, the first key line does not decide: "keepOpen=0\nkeepOpen=1\n" is on.
TEST_F(Settings, KeepOpenIsALineBeginningWithKeepOpenOne) {
    const KeepOpenCase cases[] = {
        {nullptr, nullptr, false},
        {"", nullptr, false},
        {"keepOpen=1\n", nullptr, true},
        {"keepOpen=1", nullptr, true},
        {"keepOpen=0\n", nullptr, false},
        {"keepOpen=10\n", nullptr, true},
        {"keepOpen=1\r\n", nullptr, true},
        {"url=https://a.example/\nkeepOpen=1", nullptr, true},
        {"keepOpen=0\nkeepOpen=1\n", nullptr, true},
        {"xkeepOpen=1\n", nullptr, false},
        {"url=https://a.example/keepOpen=1\n", nullptr, false},
        {"url=https://a.example/\r keepOpen=1\n", nullptr, false},
        {"keepOpen= 1\n", nullptr, false},
        {"keepopen=1\n", nullptr, false},
        {nullptr, "keepOpen=1\n", false},  // only the file in the data folder counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.homeFile ? c.homeFile : "(no home file)");
        // The last row, with the key in the exe file only, proves something only if the home file
        // of the row before it is gone.
        DeleteFileW(homeCfg().c_str());
        DeleteFileW(exeCfg().c_str());
        if (c.homeFile) testenv::writeFile(homeCfg(), c.homeFile);
        if (c.exeFile) testenv::writeFile(exeCfg(), c.exeFile);
        EXPECT_EQ(launcher::readKeepOpen(), c.expected);
    }
}

// `after` is the complete text expected in the file, not just the key line.
struct RewriteCase {
    const char* name;
    const char* before;  // nullptr: no file
    bool value;
    const char* after;
};

TEST_F(Settings, RewriteKeepsOtherLinesAndEndsWithTheKey) {
    const RewriteCase cases[] = {
        {"no file", nullptr, true, "keepOpen=1\n"},
        {"empty file", "", false, "keepOpen=0\n"},
        {"three lines", "url=https://a.example/\nkeepOpen=1\nx", false,
         "url=https://a.example/\nx\nkeepOpen=0\n"},
        {"keepOpen=10 dropped, xkeepOpen=1 kept", "keepOpen=10\nxkeepOpen=1\n", false,
         "xkeepOpen=1\nkeepOpen=0\n"},
        {"every key line dropped", "keepOpen=1\na\nkeepOpen=0\nkeepOpen=\n", true, "a\nkeepOpen=1\n"},
        {"carriage returns stay in kept lines", "a\r\nkeepOpen=0\r\nb\r\n", true, "a\r\nb\r\nkeepOpen=1\n"},
        {"empty lines kept", "\n\nurl=https://a.example/\n", true, "\n\nurl=https://a.example/\nkeepOpen=1\n"},
        {"blank before the key is kept", " keepOpen=1\n", false, " keepOpen=1\nkeepOpen=0\n"},
        {"bytes kept as they are", "nom=\xc3\xa9t\xc3\xa9\n", true, "nom=\xc3\xa9t\xc3\xa9\nkeepOpen=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(homeCfg().c_str());
        if (c.before) testenv::writeFile(homeCfg(), c.before);
        launcher::saveKeepOpen(c.value);
        // The comparison is on raw bytes: kept lines hold on to their carriage returns, while the
        // appended key line ends with a line feed alone.
        EXPECT_EQ(testenv::readWhole(homeCfg()), c.after);
        EXPECT_FALSE(testenv::exists(launcher::temporaryFor(homeCfg())));
    }
}

// Every file of the table, rewritten with either value, reads back as that
// value, keeps its url= value and keeps every line that is not a keep-open
// line, in order and byte for byte.
TEST_F(Settings, RewriteThenReadGivesTheValueBack) {
    // `kept` leaves the key line out, so one row serves both values: the check below adds the line
    // that fits the value just saved.
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        const char* kept;    // the lines that must survive, each ending with LF
        const char* url;     // nullptr: the default
    } cases[] = {
        {"no file", nullptr, "", nullptr},
        {"empty file", "", "", nullptr},
        {"key alone, on", "keepOpen=1\n", "", nullptr},
        {"key alone, off, no line feed", "keepOpen=0", "", nullptr},
        {"key with carriage return", "keepOpen=1\r\n", "", nullptr},
        {"url and key", "url=https://a.example/\nkeepOpen=1\n", "url=https://a.example/\n",
         "https://a.example/"},
        {"key before url, carriage returns", "keepOpen=1\r\nurl=https://a.example/\r\n",
         "url=https://a.example/\r\n", "https://a.example/"},
        {"keepOpen=10 is a key line", "keepOpen=10\nx=1\n", "x=1\n", nullptr},
        {"xkeepOpen=1 is not", "xkeepOpen=1\n", "xkeepOpen=1\n", nullptr},
        {"url holding keepOpen=1", "url=https://a.example/keepOpen=1\n", "url=https://a.example/keepOpen=1\n",
         "https://a.example/keepOpen=1/"},
        {"blank before the key", " keepOpen=1\n", " keepOpen=1\n", nullptr},
        {"key in another case", "KeepOpen=1\nkeepopen=1\n", "KeepOpen=1\nkeepopen=1\n", nullptr},
        {"empty lines and a last line without line feed", "\n\nkeepOpen=0\nfin", "\n\nfin\n", nullptr},
        {"several key lines", "keepOpen=1\na\nkeepOpen=0\nkeepOpen=\nb\n", "a\nb\n", nullptr},
        {"carriage return alone at the end", "a\r", "a\r\n", nullptr},
        {"two carriage returns", "url=https://a.example/\r\r\n", "url=https://a.example/\r\r\n",
         "https://a.example/\r/"},
        {"bytes kept as they are", "nom=\xc3\xa9t\xc3\xa9\n", "nom=\xc3\xa9t\xc3\xa9\n", nullptr},
    };
    const std::string fallback = defaultUrl();
    for (const auto& c : cases)
        for (bool value : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (value ? ", on" : ", off"));
            DeleteFileW(homeCfg().c_str());
            if (c.before) testenv::writeFile(homeCfg(), c.before);
            // The value is a parameter because the second call passes the opposite one. That call
            // starts from the file the first one wrote, not from `before`, so the launcher's own
            // output is read back as input too. For "a\r" the file goes to "a\r\nkeepOpen=1\n" and
            // then to "a\r\nkeepOpen=0\n".
            const auto rewrite = [&](bool v) {
                launcher::saveKeepOpen(v);
                EXPECT_EQ(launcher::readKeepOpen(), v);
                EXPECT_EQ(testenv::readWhole(homeCfg()),
                          std::string(c.kept) + (v ? "keepOpen=1\n" : "keepOpen=0\n"));
                EXPECT_EQ(launcher::baseUrl(), c.url ? std::string(c.url) : fallback);
            };
            rewrite(value);
            // A second rewrite with the other value flips it and keeps the same lines.
            rewrite(!value);
        }
}

// Files that hold "keepOpen=1" outside a keep-open line: turning the setting
// off sticks, and so does turning it on again.
TEST_F(Settings, ToggleSticksOnFilesThatMentionTheKeyElsewhere) {
    // A reader that searched for "keepOpen=1" anywhere in the text would go on answering true for
    // these files after the setting was turned off.
    const char* files[] = {
        "xkeepOpen=1\n",
        "url=https://a.example/?keepOpen=1\n",
        "keepOpen=1\nxkeepOpen=1\nurl=https://a.example/keepOpen=1\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        testenv::writeFile(homeCfg(), file);
        launcher::saveKeepOpen(true);
        // If turning on failed, the false read after turning off would prove nothing, so the test
        // stops here.
        ASSERT_TRUE(launcher::readKeepOpen());
        launcher::saveKeepOpen(false);
        EXPECT_FALSE(launcher::readKeepOpen());
        // From here the rewrite works on a file the launcher itself wrote, with its key line
        // already at the end.
        launcher::saveKeepOpen(true);
        EXPECT_TRUE(launcher::readKeepOpen());
        launcher::saveKeepOpen(false);
        EXPECT_FALSE(launcher::readKeepOpen());
    }
}

// Saving creates the home file with the key line alone and does not copy the url= line over. Since
// that new file has no url= line, baseUrl still falls through to the exe file.
TEST_F(Settings, RewriteLeavesTheExeFileAlone) {
    testenv::writeFile(exeCfg(), "url=https://exe.example/\n");
    launcher::saveKeepOpen(true);
    EXPECT_EQ(testenv::readWhole(exeCfg()), "url=https://exe.example/\n");
    EXPECT_EQ(testenv::readWhole(homeCfg()), "keepOpen=1\n");
    EXPECT_TRUE(launcher::readKeepOpen());
    EXPECT_EQ(launcher::baseUrl(), "https://exe.example/");
}

TEST_F(Settings, ToggledTwiceKeepsTheUrlLine) {
    testenv::writeFile(homeCfg(), "url=https://a.example/\n");
    launcher::saveKeepOpen(true);
    EXPECT_TRUE(launcher::readKeepOpen());
    launcher::saveKeepOpen(false);
    EXPECT_FALSE(launcher::readKeepOpen());
    // The second save replaced the key line of the first: a single keepOpen line is left, after
    // the url line.
    EXPECT_EQ(testenv::readWhole(homeCfg()), "url=https://a.example/\nkeepOpen=0\n");
    EXPECT_EQ(launcher::baseUrl(), "https://a.example/");
}

// The saves here are expected to fail quietly, so the test judges them by what is on disk
// afterwards.
TEST_F(Settings, RewriteThatCannotReplaceLeavesTheOldFileWhole) {
    const std::string old = "url=https://a.example/\nkeepOpen=1\n";
    testenv::writeFile(homeCfg(), old);

    // Another program holds the file open without sharing.
    {
        // A share mode of 0 makes other attempts to open the file fail until the handle is closed.
        HANDLE held = CreateFileW(homeCfg().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        launcher::saveKeepOpen(false);
        // The handle must be closed before readWhole below, which could not open the file either.
        CloseHandle(held);
    }
    EXPECT_EQ(testenv::readWhole(homeCfg()), old);
    EXPECT_FALSE(testenv::exists(launcher::temporaryFor(homeCfg())));

    // The temporary file cannot be made.
    ASSERT_TRUE(CreateDirectoryW((launcher::temporaryFor(homeCfg())).c_str(), nullptr));
    // The folder just made has the temporary file's name, so no file can be created there. The old
    // text must then stay as it was.
    launcher::saveKeepOpen(false);
    EXPECT_EQ(testenv::readWhole(homeCfg()), old);
    RemoveDirectoryW((launcher::temporaryFor(homeCfg())).c_str());

    // The data folder does not exist yet: nothing is written, nothing reported.
    launcher::writeStartup().home = homeFolder.path() + L"absent\\";
    launcher::saveKeepOpen(true);
    // The save must not create the missing folder on its own.
    EXPECT_FALSE(testenv::exists(launcher::startup.home));
}

TEST(Files, ReadFileGivesTheBytesOrNothing) {
    testenv::TempFolder folder("files-read");
    std::string big(200000, '\0');
    // Multiplying by 7, an odd number, walks through all 256 byte values before repeating, so zero
    // bytes, line ends and 0x1A all occur in the big file.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7) & 0xFF);
    // The length is given because the literal holds a zero byte that would otherwise end it after
    // "a\r\nb". Text-mode reading would also change the carriage return or stop at 0x1A.
    const std::string binary("a\r\nb\0c\x1a\xff", 8);
    testenv::writeFile(folder.path() + L"big.bin", big);
    testenv::writeFile(folder.path() + L"binary.bin", binary);
    testenv::writeFile(folder.path() + L"empty.txt", "");

    // Compared inside EXPECT_TRUE so that a failure does not print 200,000 bytes.
    EXPECT_TRUE(launcher::readFile(folder.path() + L"big.bin") == big);
    EXPECT_EQ(launcher::readFile(folder.path() + L"binary.bin"), binary);
    EXPECT_EQ(launcher::readFile(folder.path() + L"empty.txt"), "");
    // An absent file and an empty one give the same result, so a caller cannot tell them apart
    // from the return value.
    EXPECT_EQ(launcher::readFile(folder.path() + L"absent.txt"), "");
    EXPECT_EQ(launcher::readFile(folder.path()), "");  // a folder reads as nothing
}

TEST(Files, ReplaceFileWritesWholeOrNothing) {
    testenv::TempFolder folder("files-replace");
    const std::wstring path = folder.path() + L"record.txt";
    EXPECT_TRUE(launcher::replaceFile(path, "first\n"));
    EXPECT_EQ(testenv::readWhole(path), "first\n");
    // The explicit length of 9 covers the six letters, the zero byte and the line end, all of
    // which must reach the disk unchanged.
    EXPECT_TRUE(launcher::replaceFile(path, std::string("second\0\r\n", 9)));
    EXPECT_EQ(testenv::readWhole(path), std::string("second\0\r\n", 9));
    // Empty content leaves an empty file in place; it does not remove the target.
    EXPECT_TRUE(launcher::replaceFile(path, ""));
    EXPECT_TRUE(testenv::exists(path));
    EXPECT_EQ(testenv::readWhole(path), "");
    EXPECT_FALSE(testenv::exists(launcher::temporaryFor(path)));

    // A missing parent folder is a failure, and replaceFile does not create it.
    EXPECT_FALSE(launcher::replaceFile(folder.path() + L"absent\\record.txt", "x"));
    EXPECT_FALSE(testenv::exists(folder.path() + L"absent"));

    // A folder in the way of the target: the move fails, the temporary file goes.
    ASSERT_TRUE(CreateDirectoryW((folder.path() + L"taken").c_str(), nullptr));
    EXPECT_FALSE(launcher::replaceFile(folder.path() + L"taken", "x"));
    EXPECT_FALSE(testenv::exists(launcher::temporaryFor(folder.path() + L"taken")));
}
