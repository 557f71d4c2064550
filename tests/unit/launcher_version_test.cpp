/*
 * Tests four-part launcher versions, both as text and as found inside the bytes of an executable.
 * Text must parse strictly before olderThan compares the numbers, and versionBlock builds the
 * resource bytes that launcherVersionIn searches.
 */
#include "update/launcher_version.h"
#include "update/version_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(LauncherVersion, ParsesAndOrders) {
    update::LauncherVersion a, b;
    ASSERT_TRUE(update::parseLauncherVersion("1.2.3.4", a));
    EXPECT_EQ(update::launcherVersionText(a), "1.2.3.4");
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.", "a.2.3.4", "1.2.3.65536",
                            "00.1.2.3", "1.2.3.4 "})
        EXPECT_FALSE(update::parseLauncherVersion(bad, b)) << bad;
    // Parts compare as numbers from the left: 1.9 is older than 1.10, though as text it would sort
    // after it.
    const std::pair<const char*, const char*> older[] = {
        {"1.2.3.4", "1.2.3.5"}, {"1.2.3.65535", "1.2.4.0"}, {"0.9.9.9", "1.0.0.0"},
        {"1.9.0.0", "1.10.0.0"}};
    for (const auto& o : older) {
        ASSERT_TRUE(update::parseLauncherVersion(o.first, a));
        ASSERT_TRUE(update::parseLauncherVersion(o.second, b));
        EXPECT_TRUE(update::olderThan(a, b)) << o.first << " < " << o.second;
        EXPECT_FALSE(update::olderThan(b, a));
    }
    EXPECT_FALSE(update::olderThan(a, a));
}

// The bytes of a version resource's start, as a resource compiler writes them.
std::string versionBlock(std::uint32_t signature, std::uint32_t ms, std::uint32_t ls) {
    // The explicit length keeps the zero bytes, which would otherwise end the literal.
    std::string block = std::string("\x5c\x03\x34\x00\x00\x00", 6);
    // The key is UTF-16 with the low byte first, so a zero follows each ASCII character.
    for (char c : std::string("VS_VERSION_INFO")) block += std::string{c, '\0'};
    // 6 header bytes, 30 of key and these 4 make 40, a multiple of four.
    block += std::string(4, '\0');  // the key's NUL and the padding
    // Each word goes out low byte first: 0x00020003 becomes 03 00 02 00 and reads back as 2.3.
    for (std::uint32_t w : {signature, 0x00010000u, ms, ls})
        for (int i = 0; i < 4; ++i) block += static_cast<char>(w >> (8 * i) & 0xFF);
    return block;
}

TEST(LauncherVersion, FoundInTheVersionResource) {
    update::LauncherVersion v;
    const std::string exe = "MZ" + std::string(300, 'x') + versionBlock(0xFEEF04BD, 0x00020003, 0x00040005);
    ASSERT_TRUE(update::launcherVersionIn(exe, v));
    EXPECT_EQ(update::launcherVersionText(v), "2.3.4.5");
    // A key without the fixed block's signature is skipped for the next one.
    ASSERT_TRUE(update::launcherVersionIn(versionBlock(0x12345678, 1, 1) + exe, v));
    EXPECT_EQ(update::launcherVersionText(v), "2.3.4.5");
    EXPECT_FALSE(update::launcherVersionIn(versionBlock(0x12345678, 1, 1), v));
    // Losing one byte of the last word must fail, not give a partial version.
    EXPECT_FALSE(update::launcherVersionIn(exe.substr(0, exe.size() - 1), v));
    EXPECT_FALSE(update::launcherVersionIn("", v));
}

}  // namespace
