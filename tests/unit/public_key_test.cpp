/*
 * Checks both directions between a public key's hex text and its raw bytes, then how a text
 * holding several keys is split and filtered. The static_asserts call allPublicKeys at compile
 * time, so it must stay constexpr. At run time one list goes through keyWords, parsePublicKeys and
 * allPublicKeys, which split it, keep the keys and judge the whole.
 */
#include "update/public_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives 2 + 128 = 130 digits, which decode to 65 bytes.
std::string keyText(char digit) { return "04" + std::string(128, digit); }

// The build refuses a malformed SYLVARAN_PUBLIC_KEYS with these same checks.
static_assert(update::allPublicKeys(""), "no keys is a list");
static_assert(update::allPublicKeys("04" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                                    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"),
              "one key and its LF");
static_assert(!update::allPublicKeys("04abc"), "a short key");

TEST(PublicKey, OneKeyIs130HexDigitsOfAnUncompressedPoint) {
    std::string got;
    ASSERT_TRUE(update::parsePublicKey(keyText('a'), got));
    EXPECT_EQ(got, std::string(1, '\x04') + std::string(64, '\xaa'));
    EXPECT_EQ(update::publicKeyText(got), keyText('a'));
    ASSERT_TRUE(update::parsePublicKey(keyText('F'), got));  // capitals read, written lowercase
    EXPECT_EQ(update::publicKeyText(got), keyText('f'));
    // The first two have 129 and 131 digits. The next three keep the length at 130, so only the
    // prefix, the digit g or the leading blank can refuse them.
    for (const std::string& bad : {std::string("04") + std::string(127, 'a'), keyText('a') + "a",
                                   "05" + std::string(128, 'a'), "04" + std::string(127, 'a') + "g",
                                   std::string(" ") + keyText('a').substr(1), std::string()}) {
        EXPECT_FALSE(update::parsePublicKey(bad, got)) << bad;
        EXPECT_FALSE(update::isPublicKeyText(bad)) << bad;
    }
}

TEST(PublicKey, ListsSplitOnEverySeparatorAndSkipWhatIsNotAKey) {
    // Runs of separators give no empty words: four words come out, three of them keys.
    const std::string list = ";" + keyText('1') + "\r\n" + keyText('2') + " \t04abc;;" + keyText('3') + ";";
    EXPECT_EQ(update::keyWords(list),
              (std::vector<std::string>{keyText('1'), keyText('2'), "04abc", keyText('3')}));
    const std::vector<std::string> keys = update::parsePublicKeys(list);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(update::publicKeyText(keys[0]), keyText('1'));
    EXPECT_EQ(update::publicKeyText(keys[2]), keyText('3'));
    EXPECT_FALSE(update::allPublicKeys(list));
    EXPECT_TRUE(update::allPublicKeys(keyText('1') + ";" + keyText('B') + "\n"));
    EXPECT_TRUE(update::keyWords(" ;\n").empty());
}

}  // namespace
