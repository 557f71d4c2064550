// Where the launcher keeps its files: the three locations, the names built
// from them, installedIn, deleteTree, and the byte-to-wide conversions.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/core/files.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "tests/win32/support/test_env.h"

namespace {

// Checks where the launcher puts its files and how it names, finds and deletes them, then how it
// converts between bytes and wide text. The location tests compare with a path asked from Windows
// directly, so the expected value does not depend on the code under test. computeLocations and the
// name builders share the process-wide startup record, which is not restored afterwards, so a test
// that relies on home sets it first. The file tests work on real files in temporary folders, and
// the text tests run through tables of inputs and results.
std::wstring modulePath() {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::wstring(buffer, n);
}

// Sets APPDATA (or removes it, for nullptr) for one scope.
class AppData {
public:
    // Saves the current value before replacing it. GetEnvironmentVariableW returns 0 for a missing
    // variable and also for an empty one, so both are put back as missing. 32768 characters hold
    // the longest value that Windows allows, with its terminator.
    explicit AppData(const wchar_t* value) {
        wchar_t buffer[32768];
        const DWORD n = GetEnvironmentVariableW(L"APPDATA", buffer, 32768);
        had_ = n > 0 && n < 32768;
        if (had_) old_.assign(buffer, n);
        SetEnvironmentVariableW(L"APPDATA", value);
    }
    ~AppData() { SetEnvironmentVariableW(L"APPDATA", had_ ? old_.c_str() : nullptr); }
    // A copy would restore the variable a second time, possibly after another scope had set it.
    AppData(const AppData&) = delete;
    AppData& operator=(const AppData&) = delete;

private:
    bool had_ = false;
    std::wstring old_;
};

}  // namespace

TEST(Locations, SelfPathExeFolderAndHome) {
    const std::wstring self = modulePath();
    // The + 1 keeps the closing backslash, which the folder names have throughout, so a file name
    // can be appended directly.
    const std::wstring folder = self.substr(0, self.rfind(L'\\') + 1);
    // "C:\" is 3 characters, so 256 more make 259, the longest path that fits MAX_PATH with its
    // terminator; the next string is one longer. Both have to outlive the table, which keeps only
    // pointers to their text.
    const std::wstring at259 = L"C:\\" + std::wstring(256, L'a');
    const std::wstring at260 = L"C:\\" + std::wstring(257, L'a');

    struct Case {
        const char* name;
        const wchar_t* appData;
        std::wstring home;
    };
    // A missing, empty or too long APPDATA falls back to the folder of the executable. The value
    // is joined without a look at its end, so a trailing backslash comes out doubled.
    const Case cases[] = {
        {"APPDATA set", L"C:\\users\\joueur\\AppData\\Roaming",
         L"C:\\users\\joueur\\AppData\\Roaming\\.sylvaran\\"},
        {"APPDATA with a trailing backslash", L"C:\\data\\", L"C:\\data\\\\.sylvaran\\"},
        {"APPDATA missing", nullptr, folder + L".sylvaran\\"},
        {"APPDATA empty", L"", folder + L".sylvaran\\"},
        {"APPDATA of 259 characters", at259.c_str(), at259 + L"\\.sylvaran\\"},
        {"APPDATA of 260 characters", at260.c_str(), folder + L".sylvaran\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop and has to exist before computeLocations, which reads
        // the variable; its destructor puts the old value back before the next case.
        AppData appData(c.appData);
        launcher::computeLocations();
        EXPECT_EQ(launcher::startup.selfPath, self);
        EXPECT_EQ(launcher::startup.exeFolder, folder);
        EXPECT_EQ(launcher::startup.home, c.home);
        EXPECT_EQ(launcher::installedExe(), c.home + L"sylvaran-launcher.exe");
    }
}

TEST(Locations, NamesBuiltFromHome) {
    // Written straight into the shared record, so these names depend neither on APPDATA nor on an
    // earlier test.
    launcher::writeStartup().home = L"C:\\users\\joueur\\.sylvaran\\";
    EXPECT_EQ(launcher::versionFolder("1.2.3"), L"C:\\users\\joueur\\.sylvaran\\versions\\1.2.3\\");
    // The version text becomes the folder name as it stands: leading zeros and suffix are kept,
    // not normalised.
    EXPECT_EQ(launcher::versionFolder("01.02.03-beta"),
              L"C:\\users\\joueur\\.sylvaran\\versions\\01.02.03-beta\\");
    EXPECT_EQ(launcher::installedExe(), L"C:\\users\\joueur\\.sylvaran\\sylvaran-launcher.exe");

    EXPECT_EQ(launcher::localPath(L"C:\\v\\1.0.0\\", "data/levels/one.bin"), L"C:\\v\\1.0.0\\data\\levels\\one.bin");
    EXPECT_EQ(launcher::localPath(L"C:\\v\\", "sylva.exe"), L"C:\\v\\sylva.exe");
    EXPECT_EQ(launcher::localPath(L"C:/v/", "a/b"), L"C:\\v\\a\\b");  // every '/' of the result
    // An empty relative path gives the folder itself, closing backslash included.
    EXPECT_EQ(launcher::localPath(L"C:\\v\\", ""), L"C:\\v\\");
}

TEST(Locations, InstalledInNeedsBothEntriesOfAnyKind) {
    testenv::TempFolder folder("installed-in");
    struct Case {
        const char* name;
        bool record;      // "installed.txt" as a file
        bool game;        // "sylva.exe" as a file
        bool gameFolder;  // "sylva.exe" as a folder
        bool expected;
    };
    const Case cases[] = {
        {"empty folder", false, false, false, false},
        {"record only", true, false, false, false},
        {"game only", false, true, false, false},
        {"both", true, true, false, true},
        {"game is a folder", true, false, true, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case (0, 1, 2 and so on), so the entries of one case cannot
        // count for the next.
        const std::wstring dir = folder.path() + std::to_wstring(i++) + L"\\";
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        // The files are empty on purpose: that the entry exists is enough, its content does not
        // matter.
        if (c.record) testenv::writeFile(dir + L"installed.txt", "");
        if (c.game) testenv::writeFile(dir + L"sylva.exe", "");
        if (c.gameFolder) {
            ASSERT_TRUE(CreateDirectoryW((dir + L"sylva.exe").c_str(), nullptr));
        }
        EXPECT_EQ(launcher::installedIn(dir), c.expected);
    }
    // A folder that does not exist is a plain "not installed", not an error.
    EXPECT_FALSE(launcher::installedIn(folder.path() + L"absent\\"));
}

TEST(Locations, DeleteTreeRemovesOneEntryWithAllItHolds) {
    testenv::TempFolder folder("delete-tree");
    const std::wstring root = folder.path();
    testenv::writeFile(root + L"1.0.0\\installed.txt", "x");
    testenv::writeFile(root + L"1.0.0\\data\\levels\\one.bin", "x");
    testenv::writeFile(root + L"1.0.0\\sylva.exe", "x");
    // DeleteFileW refuses a read-only file, so the attribute has to be dealt with, or this file
    // would keep the whole folder alive.
    SetFileAttributesW((root + L"1.0.0\\sylva.exe").c_str(), FILE_ATTRIBUTE_READONLY);
    testenv::writeFile(root + L"1.0.00\\keep.txt", "x");  // same prefix, another folder
    testenv::writeFile(root + L"loose.txt", "x");

    // The path goes in without a closing backslash, which is where the neighbour 1.0.00 could be
    // caught by a mere prefix match.
    launcher::deleteTree(root + L"1.0.0");
    EXPECT_FALSE(testenv::exists(root + L"1.0.0"));
    EXPECT_TRUE(testenv::exists(root + L"1.0.00\\keep.txt"));

    // The entry may also be a single file, not only a folder.
    launcher::deleteTree(root + L"loose.txt");
    EXPECT_FALSE(testenv::exists(root + L"loose.txt"));

    // A path that does not exist: nothing happens, nothing is made.
    launcher::deleteTree(root + L"absent");
    launcher::deleteTree(root + L"absent\\deeper");
    EXPECT_FALSE(testenv::exists(root + L"absent"));
    EXPECT_TRUE(testenv::exists(root + L"1.0.00\\keep.txt"));
}

// A link inside the removed tree, or the tree itself being a link, is removed
// as a link: the player's files it points at stay.
TEST(Locations, DeleteTreeNeverDeletesThroughALink) {
    testenv::TempFolder folder("delete-links");
    const std::wstring root = folder.path();
    // Lies beside the removed versions and not inside them, so a deletion could reach it only by
    // following a link.
    testenv::writeFile(root + L"outside\\saves\\slot1.sav", "the player's save");
    testenv::writeFile(root + L"2.0.0\\data\\level.bin", "x");
    // Comes after the file in data has been written, because the link needs that folder to exist.
    ASSERT_TRUE(testenv::unixLink(root + L"outside", root + L"2.0.0\\data\\saves"));
    ASSERT_TRUE(testenv::unixLink(root + L"outside", root + L"2.0.1"));

    launcher::deleteTree(root + L"2.0.0");
    launcher::deleteTree(root + L"2.0.1");
    // Windows removes the links themselves; Wine cannot remove a Unix link to
    // a folder, so there they stay, with nothing else of the version left.
    EXPECT_FALSE(testenv::exists(root + L"2.0.0\\data\\level.bin"));
    // Reading the content back shows that the save was neither deleted nor emptied.
    EXPECT_EQ(testenv::readWhole(root + L"outside\\saves\\slot1.sav"), "the player's save");
}

// The bytes are a std::string built with an explicit length where needed, because a plain C string
// would end at the embedded NUL.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::wstring text;
};

// The long form that the installer's file calls take: every path a manifest
// allows, in a data folder of any length, fits only in it.
TEST(Locations, ExtendedPathForms) {
    wchar_t current[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_GT(n, 0u);
    std::wstring here(current, n);
    // Windows returns the current folder without a closing backslash, except for a drive root such
    // as "C:\", so one is added only where it is missing.
    if (here.back() != L'\\') here += L'\\';
    const std::wstring drive = here.substr(0, 2);
    // 3 + 250 + 1 + 200 + 1 = 455 characters, far beyond MAX_PATH, which has to come through
    // uncut.
    const std::wstring deep = L"C:\\" + std::wstring(250, 'd') + L"\\" + std::wstring(200, 'p') + L"\\";
    struct Case {
        std::wstring path, expected;
    };
    const Case cases[] = {
        {L"C:\\Users\\Joueur\\AppData\\Roaming\\.sylvaran\\versions\\1.10.0\\",
         L"\\\\?\\C:\\Users\\Joueur\\AppData\\Roaming\\.sylvaran\\versions\\1.10.0\\"},
        {L"C:\\a\\b.bin", L"\\\\?\\C:\\a\\b.bin"},
        {L"C:/a/b/", L"\\\\?\\C:\\a\\b\\"},
        {L"C:\\a\\.\\b\\..\\c\\", L"\\\\?\\C:\\a\\c\\"},
        {L"C:\\a\\\\b\\", L"\\\\?\\C:\\a\\b\\"},
        {L"\\\\server\\share\\.sylvaran\\", L"\\\\?\\UNC\\server\\share\\.sylvaran\\"},
        {L"\\\\?\\C:\\already\\", L"\\\\?\\C:\\already\\"},
        {L"\\\\?\\UNC\\server\\share\\", L"\\\\?\\UNC\\server\\share\\"},
        {L"relative\\folder\\", L"\\\\?\\" + here + L"relative\\folder\\"},
        {L"\\rooted\\", L"\\\\?\\" + drive + L"\\rooted\\"},
        {deep, L"\\\\?\\" + deep},
    };
    for (const Case& c : cases) {
        // Narrow UTF-8 keeps the paths readable in the messages of a failed test.
        SCOPED_TRACE(launcher::toUtf8(c.path));
        EXPECT_EQ(launcher::toUtf8(launcher::extendedPath(c.path)), launcher::toUtf8(c.expected));
    }

    // A file beyond MAX_PATH is written, moved and deleted in that form.
    testenv::TempFolder scratch("extended");
    const std::wstring folder = launcher::extendedPath(scratch.path()) + std::wstring(120, 'f') + L"\\";
    const std::wstring file = folder + std::wstring(150, 'x') + L".bin";
    // The two names alone make 275 characters (120 + 1 + 154), so the limit is passed however
    // short the temporary folder is. Each single name stays below the 255 characters that NTFS
    // allows.
    ASSERT_GT(file.size(), static_cast<std::size_t>(MAX_PATH));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The file was opened without sharing, so the move below would fail while this handle is open.
    CloseHandle(h);
    EXPECT_TRUE(MoveFileExW(file.c_str(), (file + L"~").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(DeleteFileW((file + L"~").c_str()));
    // RemoveDirectoryW takes only an empty folder, so its success also shows that no file was left
    // behind.
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

TEST(Text, FromUtf8DecodesAndReplacesInvalidSequences) {
    // Each broken sequence here becomes one U+FFFD and the text around it survives. Beyond the
    // basic plane one character becomes two units: U+1F3B5 gives D83C DFB5. Some literals are
    // split because a hex escape would swallow a following letter such as c, e or a.
    const Utf8Case cases[] = {
        {"empty", "", L""},
        {"ASCII", "Jeu de rythme", L"Jeu de rythme"},
        {"accents", "\xc3\x89" "chec : t\xc3\xa9l\xc3\xa9" "chargement", L"\u00c9chec : t\u00e9l\u00e9chargement"},
        {"three-byte", "\xe2\x80\x94", L"\u2014"},
        {"beyond the basic plane", "\xf0\x9f\x8e\xb5", L"\xd83c\xdfb5"},
        {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"lone continuation byte", "a\x80z", L"a\ufffdz"},
        {"byte FF", "\xff", L"\ufffd"},
        {"sequence cut at the end", "ab\xc3", L"ab\ufffd"},
        {"lead byte before ASCII", "\xc3" "a", L"\ufffd" L"a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher::fromUtf8(c.bytes), c.text);
    }
}

TEST(Text, FromUtf8NeverFailsOnGarbage) {
    // Overlong forms and encoded surrogates are not text: they come out as
    // replacement characters, never as an error or an empty result.
    const std::string bad[] = {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80",
                               "\xfe\xfe\xff\xff"};
    for (const auto& bytes : bad) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // The brackets show that the decoder neither stops at the bad bytes nor eats the character
        // after them. How many replacement characters come out is left open; one is enough.
        const std::wstring text = launcher::fromUtf8("<" + bytes + ">");
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.front(), L'<');
        EXPECT_EQ(text.back(), L'>');
        EXPECT_NE(text.find(L'\ufffd'), std::wstring::npos);
    }
}

TEST(Text, WidenCopiesEachByteAsOneUnit) {
    EXPECT_EQ(launcher::widen(""), L"");
    EXPECT_EQ(launcher::widen("1.2.3/files/ab"), L"1.2.3/files/ab");
    // The explicit length carries the NUL through; both sides have to keep three units.
    EXPECT_EQ(launcher::widen(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));

    // Bytes 0x80 and above are taken as signed: 0x80 -> 0xFF80 ... 0xFF -> 0xFFFF.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        // The cast makes a negative char, whose sign is extended on widening: 0xC3 becomes 0xFFC3.
        // Only ASCII therefore survives as readable text, and other text has to go through
        // fromUtf8.
        const std::wstring wide = launcher::widen(std::string(1, static_cast<char>(byte)));
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_EQ(static_cast<unsigned>(wide[0]), 0xFF00u + static_cast<unsigned>(byte)) << byte;
    }
    for (int byte = 0x01; byte < 0x80; ++byte)
        EXPECT_EQ(static_cast<unsigned>(launcher::widen(std::string(1, static_cast<char>(byte)))[0]),
                  static_cast<unsigned>(byte));
    // UTF-8 is not decoded: "é" stays two units.
    EXPECT_EQ(launcher::widen("\xc3\xa9"), std::wstring(L"\xffc3\xffa9"));
}

TEST(Text, ToUtf8IsTheWayBack) {
    const std::wstring texts[] = {L"", L"abc", L"\u00e9t\u00e9 \u2014 \xd83c\xdfb5",
                                  L"C:\\users\\Jos\u00e9\\.sylvaran\\"};
    // The musical note is a surrogate pair, which has to become one four-byte sequence and then
    // the same two units again.
    for (const auto& text : texts) EXPECT_EQ(launcher::fromUtf8(launcher::toUtf8(text)), text);
    // Pins the bytes themselves, since a round trip would also succeed with two functions that
    // share some other encoding.
    EXPECT_EQ(launcher::toUtf8(L"\u00e9"), "\xc3\xa9");
}
