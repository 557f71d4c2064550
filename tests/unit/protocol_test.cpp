/*
 * Tests the small readers for texts about versions and digests, and the letter-case rules for
 * paths. serverVersionIn and launcherDigestIn return the value they find, or an empty string when
 * the text does not have the right form. isDigest judges a whole text, while launcherDigestIn
 * looks only at its start.
 */
#include "update/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/shown.h"

namespace {

const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(IsDigest, OnlySixtyFourLowercaseHexDigits) {
    std::string upper = digest;
    // Index 10 holds 'a', so the case of one letter is the only difference.
    upper[10] = 'A';
    std::string beyondF = digest;
    // The first letter past 'f' stands in the last place, so a check that stops early would miss
    // it.
    beyondF[63] = 'g';
    std::string withNul = digest;
    // The string keeps its size of 64, so the NUL must be refused as a character and not taken as
    // the end.
    withNul[32] = '\0';
    const struct {
        std::string text;
        bool digest;
    } cases[] = {
        {digest, true},
        {std::string(64, 'f'), true},
        {std::string(64, '0'), true},
        {digest.substr(1), false},
        {digest + "0", false},
        {upper, false},
        {beyondF, false},
        {withNul, false},
        {" " + digest.substr(1), false},
        {digest.substr(1) + "\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(update::isDigest(c.text), c.digest) << shown(c.text);
}

// The order matters: "v3.0.2\n" loses its line end, then its 'v', and what remains must be a
// version in full. Parts of four digits pass, while 12345 is refused.
TEST(ServerVersionIn, LineEndsAtTheEndThenOneLeadingV) {
    const struct {
        const char* text;
        const char* version;  // "" when the text names none
    } cases[] = {
        {"1.5.0\n", "1.5.0"},
        {"1.5.0", "1.5.0"},
        {"1.5.0\r\n", "1.5.0"},
        {"1.5.0\n\r\n\n", "1.5.0"},  // every line end at the end goes
        {"v3.0.2\n", "3.0.2"},
        {"v1234.0.9999", "1234.0.9999"},
        {"vv1.0.0\n", ""},  // only one 'v'
        {"V1.0.0\n", ""},
        {" 1.1.0\n", ""},
        {"1.1.0 \n", ""},
        {"\n1.1.0\n", ""},
        {"1.1.0\nextra\n", ""},
        {"1.1.0\t\n", ""},
        {"1.1\n", ""},
        {"12345.0.0\n", ""},
        {"v\n", ""},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::serverVersionIn(c.text), c.version) << shown(c.text);
}

// A 65th hex digit is ignored here, although isDigest refuses the same text.
TEST(LauncherDigestIn, TheFirstSixtyFourCharactersWhenTheyAreADigest) {
    std::string upper = digest;
    upper[0] = 'A';
    const struct {
        std::string text;
        std::string announced;
    } cases[] = {
        {digest + "\n", digest},
        {digest, digest},
        {digest + "\r\n", digest},
        {digest + "  sylvaran-launcher.exe\n", digest},  // the rest is ignored
        {digest + "0", digest},
        {digest.substr(0, 63) + "\n", ""},
        {" " + digest, ""},
        {"\n" + digest, ""},
        {upper + "\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(update::launcherDigestIn(c.text), c.announced) << shown(c.text);
}

// The whole path is compared, so a folder before the name or a suffix after it makes it another
// file.
TEST(IsRecordName, TheRecordAtTheTopInAnyLetterCase) {
    const struct {
        const char* path;
        bool record;
    } cases[] = {
        {"installed.txt", true},   {"INSTALLED.TXT", true},     {"Installed.Txt", true},
        {"data/installed.txt", false}, {"installed.txt/x", false}, {"installed.txt ", false},
        {"installed.tx", false},   {"xinstalled.txt", false},   {"installed_txt", false},
        {"installed.txt.part", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(update::isRecordName(c.path), c.record) << c.path;
}

TEST(Lowered, OnlyAsciiCapitalsChange) {
    // '@' and '[' are the neighbours of A-Z in ASCII, '`' and '{' those of a-z, so a range off by
    // one would show.
    EXPECT_EQ(update::lowered("AZaz09@[`{ -._/Sylva.EXE"), "azaz09@[`{ -._/sylva.exe");
    // Bytes of UTF-8 and Latin-1 capitals stay as they are.
    EXPECT_EQ(update::lowered("\xC3\x89t\xC9"), "\xC3\x89t\xC9");
}

}  // namespace
