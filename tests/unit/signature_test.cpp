#include "update/signature.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/unit/shown.h"

namespace {

const std::string hex128(128, 'a');

std::string file(const std::string& middle, const std::string& signature = hex128) {
    return "sylvaran-signature 1\nsequence 42\nexpires 2027-01-30T12:00:00Z\nkey 0123456789abcdef\n" +
           middle + "signature " + signature + "\n";
}

TEST(ParseSignature, ReadsEveryField) {
    update::Signature s;
    ASSERT_TRUE(update::parseSignature(file(""), s));
    EXPECT_EQ(s.sequence, 42u);
    EXPECT_EQ(update::expiryText(s.expires), "2027-01-30T12:00:00Z");
    EXPECT_EQ(s.key, "0123456789abcdef");
    EXPECT_EQ(s.launcher, "");
    EXPECT_EQ(s.signature, hex128);

    ASSERT_TRUE(update::parseSignature(file("launcher 1.20.0.65535\n"), s));
    EXPECT_EQ(s.launcher, "1.20.0.65535");
    EXPECT_EQ(update::writeSignature(s), file("launcher 1.20.0.65535\n"));

    // CRLF line ends and a missing final LF read the same.
    std::string crlf;
    for (char c : file("")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf.resize(crlf.size() - 2);
    update::Signature again;
    ASSERT_TRUE(update::parseSignature(crlf, again));
    EXPECT_EQ(update::writeSignature(again), file(""));
}

TEST(ParseSignature, RefusesWhatIsNotExactlyTheFormat) {
    const std::string good = file("");
    std::vector<std::string> bad = {
        "",
        good.substr(0, good.size() / 2),                 // truncated
        good.substr(0, good.size() - 10),                // signature cut short
        "sylvaran-signature 2" + good.substr(20),        // another format
        " " + good,
        good + "\n",                                     // an empty line after
        good + "extra 1\n",
        file("launcher 1.2.3\n"),
        file("launcher 1.2.3.65536\n"),
        file("launcher 01.2.3.4\n"),
        file("launcher \n"),
        file("comment x\n"),
        file("", std::string(127, 'a')),
        file("", std::string(129, 'a')),
        file("", std::string(127, 'a') + "A"),           // capitals
        file("", std::string(127, 'a') + "g"),
    };
    const std::pair<std::string, std::string> replaced[] = {
        {"sequence 42", "sequence 0"},
        {"sequence 42", "sequence 042"},
        {"sequence 42", "sequence -1"},
        {"sequence 42", "sequence 1000000000000000000"},
        {"sequence 42", "sequence  42"},
        {"sequence 42", "sequence 4x"},
        {"2027-01-30T12:00:00Z", "2027-01-30 12:00:00Z"},
        {"2027-01-30T12:00:00Z", "2027-01-30T12:00:00"},
        {"2027-01-30T12:00:00Z", "2027-02-29T12:00:00Z"},
        {"2027-01-30T12:00:00Z", "2027-13-01T12:00:00Z"},
        {"2027-01-30T12:00:00Z", "2027-01-30T24:00:00Z"},
        {"2027-01-30T12:00:00Z", "1969-12-31T23:59:59Z"},
        {"key 0123456789abcdef", "key 0123456789abcde"},
        {"key 0123456789abcdef", "key 0123456789ABCDEF"},
        {"key 0123456789abcdef", "key  123456789abcdef"},
        {"expires", "expire"},
    };
    for (const auto& r : replaced) {
        std::string text = good;
        text.replace(text.find(r.first), r.first.size(), r.second);
        bad.push_back(text);
    }
    // Fields out of order.
    bad.push_back("sylvaran-signature 1\nexpires 2027-01-30T12:00:00Z\nsequence 42\nkey 0123456789abcdef\n"
                  "signature " + hex128 + "\n");
    bad.push_back(std::string(update::signatureFileLimit + 1, '\n'));
    for (const std::string& text : bad) {
        update::Signature s;
        EXPECT_FALSE(update::parseSignature(text, s)) << shown(text);
    }
}

TEST(Expiry, RoundTripsAndOrdersWithTime) {
    const std::pair<std::string, std::int64_t> known[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2000-02-29T00:00:00Z", 951782400},
        {"2026-12-30T08:55:05Z", 1798620905},
        {"9999-12-31T23:59:59Z", 253402300799},
    };
    for (const auto& k : known) {
        std::int64_t seconds = -1;
        ASSERT_TRUE(update::parseExpiry(k.first, seconds)) << k.first;
        EXPECT_EQ(seconds, k.second) << k.first;
        EXPECT_EQ(update::expiryText(k.second), k.first);
    }
    // Every day of a few years, leap days included, comes back as written.
    for (std::int64_t s = 946684800; s < 1104537600; s += 86400 + 3671) {
        std::int64_t back = 0;
        ASSERT_TRUE(update::parseExpiry(update::expiryText(s), back)) << s;
        EXPECT_EQ(back, s);
    }
}

update::Signature sample() {
    update::Signature s;
    s.sequence = 7;
    s.expires = 1800000000;
    s.key = "0123456789abcdef";
    s.signature = hex128;
    return s;
}

TEST(SignedMessage, BindsPathFieldsAndBytes) {
    const update::Signature s = sample();
    const std::string base = update::signedMessage("versions/1.5.0.txt", s, "version 3\n");
    std::set<std::string> messages = {base};
    auto differs = [&](const std::string& m) { EXPECT_TRUE(messages.insert(m).second); };

    differs(update::signedMessage("versions/1.4.12.txt", s, "version 3\n"));
    differs(update::signedMessage("versions/1.5.0.txt", s, "version 3\n\n"));
    differs(update::signedMessage("versions/1.5.0.txt", s, ""));
    update::Signature other = s;
    other.sequence = 8;
    differs(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"));
    other = s;
    other.expires += 1;
    differs(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"));
    other = s;
    other.key = "fedcba9876543210";
    differs(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"));
    other = s;
    other.launcher = "1.0.0.0";
    differs(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"));
    // The signature itself is not part of what it signs.
    other = s;
    other.signature = std::string(128, 'b');
    EXPECT_EQ(update::signedMessage("versions/1.5.0.txt", other, "version 3\n"), base);
    // The bytes come last, whole, after the header.
    EXPECT_EQ(base.substr(base.size() - 12), "\n\nversion 3\n");
}

TEST(LauncherVersion, ParsesAndOrders) {
    update::LauncherVersion a, b;
    ASSERT_TRUE(update::parseLauncherVersion("1.2.3.4", a));
    EXPECT_EQ(update::launcherVersionText(a), "1.2.3.4");
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.", "a.2.3.4", "1.2.3.65536",
                            "00.1.2.3", "1.2.3.4 "})
        EXPECT_FALSE(update::parseLauncherVersion(bad, b)) << bad;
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
    std::string block = std::string("\x5c\x03\x34\x00\x00\x00", 6);
    for (char c : std::string("VS_VERSION_INFO")) block += std::string{c, '\0'};
    block += std::string(4, '\0');  // the key's NUL and the padding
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
    EXPECT_FALSE(update::launcherVersionIn(exe.substr(0, exe.size() - 1), v));
    EXPECT_FALSE(update::launcherVersionIn("", v));
}

TEST(Hex, RoundTrips) {
    std::string bytes;
    ASSERT_TRUE(update::fromHex("00ff10Ab", bytes));
    EXPECT_EQ(bytes, std::string("\x00\xff\x10\xab", 4));
    EXPECT_EQ(update::toHex(bytes), "00ff10ab");
    EXPECT_FALSE(update::fromHex("abc", bytes));
    EXPECT_FALSE(update::fromHex("zz", bytes));
}

}  // namespace
