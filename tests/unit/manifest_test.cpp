#include "update/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/shown.h"

namespace {

// Digests of the form the format wants; their content does not matter here.
const std::string D1 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string D2 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string D3 = std::string(64, 'f');

std::string fileLine(const std::string& digest, const std::string& size, const std::string& path) {
    return "file " + digest + " " + size + " " + path + "\n";
}

// Paths of an exact length, made of components of up to 9 letters.
std::string pathOfLength(std::size_t n) {
    std::string p;
    while (p.size() < n) p += (p.size() % 10 == 9) ? '/' : 'x';
    if (p.back() == '/') p.back() = 'y';
    return p;
}

TEST(Manifest, WorkedExample) {
    const std::string text = "version 7\n" + fileLine(D1, "640", "sylva.exe") +
                             fileLine(D2, "096", "data/Songs/first light.ogg");
    update::Manifest m;
    ASSERT_TRUE(update::parse(text, m));
    EXPECT_EQ(m.version, 7);
    ASSERT_EQ(m.files.size(), 2u);
    EXPECT_EQ(m.files.at("sylva.exe"), (update::File{D1, 640}));
    EXPECT_EQ(m.files.at("data/Songs/first light.ogg"), (update::File{D2, 96}));
    EXPECT_EQ(update::write(m), "version 7\n" + fileLine(D2, "96", "data/Songs/first light.ogg") +
                                    fileLine(D1, "640", "sylva.exe"));
}

TEST(Manifest, EmptyManifestIsTheVersionLineAlone) {
    EXPECT_EQ(update::write(update::Manifest()), "version 0\n");
    update::Manifest m;
    m.files["stale"] = {D1, 1};
    ASSERT_TRUE(update::parse("version 0\n", m));
    EXPECT_EQ(m, update::Manifest());
}

// Each accepted text with its canonical form. The canonical form must parse to
// the same manifest and be written back unchanged.
TEST(Manifest, AcceptedTextsAndTheirCanonicalForm) {
    struct Case {
        std::string text;
        std::string canonical;
    };
    const Case cases[] = {
        {"version 0", "version 0\n"},
        {"version 01\n", "version 1\n"},
        {"version 000000000\n", "version 0\n"},
        {"version 999999999\n", "version 999999999\n"},
        {"\n\nversion 3\n\n", "version 3\n"},
        {"version 3\r", "version 3\n"},
        // The version line may stand after the file lines.
        {fileLine(D1, "000", "a") + "version 3\n", "version 3\n" + fileLine(D1, "0", "a")},
        {fileLine(D1, "999999999999", "big.pak") + "version 3",
         "version 3\n" + fileLine(D1, "999999999999", "big.pak")},
        // CRLF form, empty lines anywhere, last line without LF.
        {"version 3\r\nfile " + D1 + " 5 a\r\n\r\n",
         "version 3\n" + fileLine(D1, "5", "a")},
        {"\r\nversion 3\n\n" + fileLine(D1, "5", "a") + "\n\r\n" + "file " + D2 + " 6 b\r",
         "version 3\n" + fileLine(D1, "5", "a") + fileLine(D2, "6", "b")},
        // Byte order of paths: capitals, then '_', then small letters.
        {"version 2\n" + fileLine(D1, "1", "c.txt") + fileLine(D2, "2", "a.txt") +
             fileLine(D3, "3", "_u") + fileLine(D1, "4", "B.txt"),
         "version 2\n" + fileLine(D1, "4", "B.txt") + fileLine(D3, "3", "_u") +
             fileLine(D2, "2", "a.txt") + fileLine(D1, "1", "c.txt")},
        // A prefix comes first; ' ' and '/' sort before letters and digits.
        {"version 2\n" + fileLine(D1, "1", "a0") + fileLine(D1, "2", "a/b") +
             fileLine(D1, "3", "a b") + fileLine(D1, "4", "a"),
         "version 2\n" + fileLine(D1, "4", "a") + fileLine(D1, "3", "a b") +
             fileLine(D1, "2", "a/b") + fileLine(D1, "1", "a0")},
        // Spaces inside a path are part of it, a leading one included.
        {"version 1\n" + fileLine(D1, "5", "data/my song.ogg"),
         "version 1\n" + fileLine(D1, "5", "data/my song.ogg")},
        {"version 1\n" + fileLine(D1, "5", " lead"), "version 1\n" + fileLine(D1, "5", " lead")},
        {"version 1\n" + fileLine(D1, "5", "installed.txt"),
         "version 1\n" + fileLine(D1, "5", "installed.txt")},
        {"version 1\n" + fileLine(D1, "5", pathOfLength(200)),
         "version 1\n" + fileLine(D1, "5", pathOfLength(200))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        update::Manifest m;
        ASSERT_TRUE(update::parse(c.text, m));
        const std::string written = update::write(m);
        EXPECT_EQ(written, c.canonical);
        update::Manifest again;
        ASSERT_TRUE(update::parse(written, again));
        EXPECT_EQ(again, m);
        EXPECT_EQ(update::write(again), written);
    }
}

TEST(Manifest, WriteOrdersPathsByBytes) {
    // B.txt and b.txt could not both come from a parsed manifest (equal but
    // for case), but the writer still has to order them: capitals first.
    update::Manifest m;
    m.version = 5;
    m.files["b.txt"] = {D1, 1};
    m.files["a.txt"] = {D2, 2};
    m.files["B.txt"] = {D3, 3};
    EXPECT_EQ(update::write(m), "version 5\n" + fileLine(D3, "3", "B.txt") +
                                    fileLine(D2, "2", "a.txt") + fileLine(D1, "1", "b.txt"));
    m.version = -5;
    m.files.clear();
    EXPECT_EQ(update::write(m), "version -5\n");
}

TEST(Manifest, ReadsNumbersAndPaths) {
    const std::string text = "version 042\n" + fileLine(D1, "000", "Data/File_01-final.bin") +
                             fileLine(D2, "000000000017", ".config/x") +
                             fileLine(D3, "999999999999", "a..b");
    update::Manifest m;
    ASSERT_TRUE(update::parse(text, m));
    EXPECT_EQ(m.version, 42);
    const std::map<std::string, update::File> files = {
        {"Data/File_01-final.bin", {D1, 0}},
        {".config/x", {D2, 17}},
        {"a..b", {D3, 999999999999ull}},
    };
    EXPECT_EQ(m.files, files);
}

TEST(Manifest, RefusedTexts) {
    const std::string v = "version 1\n";
    const std::string good = fileLine(D1, "5", "a");
    const std::string cases[] = {
        // No version line, or more than one.
        "", "\n", "\r\n", good, v + v, v + "version 2\n", v + good + v,
        // Bad version lines.
        "version1\n", "Version 1\n", "VERSION 1\n", "version 1 \n", "version  1\n",
        " version 1\n", "version \n", "version\n", "version 1234567890\n", "version 0000000001\n",
        "version -1\n", "version +1\n", "version 1a\n", "version 0x1\n", "version 1\t\n",
        "version\t1\n", "version 1\r\r\n", "version 1\rx\n",
        // Bad digests.
        v + fileLine(std::string(63, 'a'), "5", "a"), v + fileLine(std::string(65, 'a'), "5", "a"),
        v + fileLine("E3B0" + D1.substr(4), "5", "a"), v + fileLine(D1.substr(1) + "g", "5", "a"),
        v + "file  " + D1 + " 5 a\n",       // two spaces after the keyword
        v + "file " + D1 + "\t5 a\n",
        // Bad sizes.
        v + fileLine(D1, "0000000000001", "a"),  // 13 digits
        v + fileLine(D1, "1000000000000", "a"), v + fileLine(D1, "", "a"),
        v + fileLine(D1, "+5", "a"), v + fileLine(D1, "-5", "a"), v + fileLine(D1, "5a", "a"),
        v + "file " + D1 + " 5\ta\n", v + "file " + D1 + " 5\n", v + "file " + D1 + "\n",
        v + "file " + D1 + " 5 \n",         // empty path
        // Bad paths.
        v + fileLine(D1, "5", "a/"), v + fileLine(D1, "5", "/a"), v + fileLine(D1, "5", "../a"),
        v + fileLine(D1, "5", "a."), v + fileLine(D1, "5", "a "), v + fileLine(D1, "5", "a\\b"),
        v + fileLine(D1, "5", "caf\xc3\xa9"), v + fileLine(D1, "5", pathOfLength(201)),
        v + fileLine(D1, "5", std::string("a\0b", 3)), v + fileLine(D1, "5", "a\r\r"),
        // Repeated paths, letter case ignored.
        v + good + good, v + good + fileLine(D2, "6", "A"),
        v + fileLine(D1, "1", "Data/A.bin") + fileLine(D2, "2", "data/a.BIN"),
        // Other lines.
        v + "File " + D1 + " 5 a\n", v + "FILE " + D1 + " 5 a\n", v + "file\n", v + "file \n",
        v + "# comment\n", v + " \n", v + "\t\n", v + "\r\r\n", v + "x\n",
    };
    for (const std::string& text : cases) {
        update::Manifest m;
        EXPECT_FALSE(update::parse(text, m)) << shown(text);
    }
}

TEST(Manifest, FailureKeepsOnlyWhatWasReadBefore) {
    const std::string text = "version 4\n" + fileLine(D1, "5", "a") + fileLine(D2, "6", "A") +
                             fileLine(D3, "7", "z");
    update::Manifest m;
    m.files["stale"] = {D3, 9};
    ASSERT_FALSE(update::parse(text, m));
    EXPECT_EQ(m.version, 4);
    const std::map<std::string, update::File> files = {{"a", {D1, 5}}};
    EXPECT_EQ(m.files, files);
}

TEST(Manifest, WriteThenParseGivesTheSameManifest) {
    update::Manifest m;
    m.version = 999999999;
    m.files["sylva.exe"] = {D1, 640};
    m.files["sylva.console.exe"] = {D2, 0};
    m.files["data/Songs/first light.ogg"] = {D3, 999999999999ull};
    m.files["Data2/x y/z"] = {D1, 1};
    m.files[".hidden/..a"] = {D2, 12345};
    m.files[pathOfLength(200)] = {D3, 7};
    const std::string text = update::write(m);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    update::Manifest back;
    ASSERT_TRUE(update::parse(text, back)) << shown(text);
    EXPECT_EQ(back, m);
    EXPECT_EQ(update::write(back), text);
}

// The server's form: the same lines, the version line last. Cut at any byte
// before its end, the text either does not parse or still lists every file
// (a cut inside the version number changes only that number): a cut text
// never passes for a manifest with fewer files.
TEST(Manifest, VersionLastTextCutAnywhereNeverListsFewerFiles) {
    update::Manifest empty;
    update::Manifest one;
    one.version = 123;
    one.files["sylva.exe"] = {D1, 640};
    update::Manifest many = one;
    many.files["data/Songs/first light.ogg"] = {D2, 96};
    many.files["data/b"] = {D3, 0};
    many.files["data/b c/d"] = {D1, 999999999999ull};
    many.files[pathOfLength(200)] = {D2, 7};
    for (const update::Manifest& m : {empty, one, many}) {
        const std::string text = update::writeVersionLast(m);
        SCOPED_TRACE(shown(text));
        const std::string versionLine = "version " + std::to_string(m.version) + "\n";
        ASSERT_GE(text.size(), versionLine.size());
        EXPECT_EQ(text.substr(text.size() - versionLine.size()), versionLine);
        EXPECT_EQ(text.substr(0, text.size() - versionLine.size()),
                  update::write(m).substr(versionLine.size()));
        update::Manifest whole;
        ASSERT_TRUE(update::parse(text, whole));
        EXPECT_EQ(whole, m);
        for (std::size_t cut = 0; cut < text.size(); ++cut) {
            update::Manifest read;
            if (update::parse(text.substr(0, cut), read)) {
                EXPECT_EQ(read.files, m.files) << "cut at " << cut;
            }
        }
    }
}

TEST(SafePath, Accepts) {
    const std::string cases[] = {
        "a", "installed.txt", "sylva.exe", pathOfLength(200), std::string(200, 'a'),
        ".config/x", "a..b", "..a", "...a", "Data/File_01-final.bin", "data/my song.ogg",
        " a", "a b/ c", "A-Z_0-9.x", "x/y/z/w", "-", "_", "0",
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -._",
    };
    for (const std::string& p : cases) EXPECT_TRUE(update::safePath(p)) << shown(p);
}

TEST(SafePath, Refuses) {
    const std::string cases[] = {
        "", pathOfLength(201), std::string(201, 'a'), "/", "//", "/abc", "abc/", "a//b",
        ".", "..", "./a", "../a", "a/.", "a/..", "a/../b", "a/./b", "...", "a.", "a/b.", "a./b",
        "a ", "a /b", " ", "a\\b", "C:/x", "C:x", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b",
        "a|b", "a\tb", "a\nb", "a\rb", std::string("a\0b", 3), std::string(1, '\0'), "a\x7f",
        "a\x01", "caf\xc3\xa9", "a\x80", "\xff", "a+b", "a~b", "a%b", "a;b", "a,b", "a'b",
    };
    for (const std::string& p : cases) EXPECT_FALSE(update::safePath(p)) << shown(p);
}

// Which texts show by their form that they lost no line: the version line
// last, whatever the line ends and blank lines after it.
TEST(Manifest, VersionLastIsTheFormThatShowsItsEnd) {
    const std::string file = fileLine(D1, "640", "sylva.exe");
    const struct {
        std::string text;
        bool last;
    } cases[] = {
        {file + "version 7\n", true},
        {file + "version 7", true},
        {file + "version 7\r\n\n\n", true},
        {"version 7\n", true},
        {"version 7\n" + file, false},
        {file, false},
        {"", false},
        {file + "versio", false},
        {file + "version 7\n" + file, false},
    };
    for (const auto& c : cases) EXPECT_EQ(update::versionLast(c.text), c.last) << shown(c.text);
}

}  // namespace
