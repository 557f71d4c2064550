#include "update/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/unit/shown.h"

namespace {

TEST(Hex, RoundTrips) {
    std::string bytes;
    ASSERT_TRUE(update::fromHex("00ff10Ab", bytes));
    EXPECT_EQ(bytes, std::string("\x00\xff\x10\xab", 4));
    EXPECT_EQ(update::toHex(bytes), "00ff10ab");
    EXPECT_FALSE(update::fromHex("abc", bytes));
    EXPECT_FALSE(update::fromHex("zz", bytes));
}

// Every format reads its numbers through these two: a row per kind of text.
TEST(Decimal, ReadsWholeTextsOfBoundedLength) {
    struct Case {
        const char* text;
        std::size_t maxDigits;
        bool plain;      // parseDecimal
        bool canonical;  // parseCanonicalDecimal
        std::uint64_t value;
    };
    const Case cases[] = {
        {"0", 1, true, true, 0},
        {"7", 4, true, true, 7},
        {"9999", 4, true, true, 9999},
        {"10000", 4, false, false, 0},       // one digit too many
        {"0042", 4, true, false, 42},         // leading zeros: only the plain form
        {"00", 2, true, false, 0},
        {"9999999999999999999", 19, true, true, 9999999999999999999ull},
        {"1", 20, false, false, 0},           // a bound the value could not fit is refused
        {"", 4, false, false, 0},
        {"-1", 4, false, false, 0},
        {"+1", 4, false, false, 0},
        {" 1", 4, false, false, 0},
        {"1 ", 4, false, false, 0},
        {"1a", 4, false, false, 0},
        {"\xd9\xa1", 4, false, false, 0},   // a non-ASCII digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        std::uint64_t value = 12345;
        EXPECT_EQ(update::parseDecimal(c.text, c.maxDigits, value), c.plain);
        if (c.plain) {
            EXPECT_EQ(value, c.value);
        }
        value = 12345;
        EXPECT_EQ(update::parseCanonicalDecimal(c.text, c.maxDigits, value), c.canonical);
        if (c.canonical) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Hex, LowerHexOfAGivenLength) {
    EXPECT_TRUE(update::isLowerHex("0123456789abcdef", 16));
    EXPECT_TRUE(update::isLowerHex("", 0));
    for (const char* bad : {"0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF",
                            "0123456789abcdeg", "0123456789abcde "})
        EXPECT_FALSE(update::isLowerHex(bad, 16)) << bad;
    // A whole byte range survives the round trip.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(update::fromHex(update::toHex(all), back));
    EXPECT_EQ(back, all);
    EXPECT_TRUE(update::isLowerHex(update::toHex(all), 512));
}

}  // namespace
