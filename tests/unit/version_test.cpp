/*
 * Checks how version numbers are parsed and ranked, and how a dated list of them is read and
 * written. parseVersion handles one number, parseVersions handles lines of number and date,
 * ranksBefore orders the results newest first, and writeVersions turns a list back into text. The
 * original text is kept beside the three numbers, so 1.4.12 and 01.4.12 rank equal but remain
 * separate entries. A bad line ends the reading, and the entries above it stay in the output.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/shown.h"

namespace {

// The expected fields of one parsed version, in the order the brace lists below give them.
struct Entry {
    std::string text;
    std::string date;
    int major;
    int minor;
    int patch;
};

// The size is asserted first because the loop indexes got by the length of want. A fatal failure
// leaves only this helper, and the calling test goes on.
void expectEntries(const std::vector<update::Version>& got, const std::vector<Entry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_EQ(got[i].date, want[i].date);
        EXPECT_EQ(got[i].major, want[i].major);
        EXPECT_EQ(got[i].minor, want[i].minor);
        EXPECT_EQ(got[i].patch, want[i].patch);
    }
}

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function that returns void. After a
// failure the caller goes on with whatever the record holds.
update::Version version(const std::string& text) {
    update::Version v;
    EXPECT_TRUE(update::parseVersion(text, v)) << shown(text);
    return v;
}

TEST(ParseVersion, AcceptsThreeNumbersOfOneToFourDigits) {
    // Leading zeros stay in the text but do not change the value, and they do not mean octal: 010
    // is read as 10, not 8.
    const Entry cases[] = {
        {"0.0.0", "", 0, 0, 0},
        {"9999.9999.9999", "", 9999, 9999, 9999},
        {"1.4.12", "", 1, 4, 12},
        {"007.010.001", "", 7, 10, 1},
        {"01.002.0003", "", 1, 2, 3},
        {"0000.0000.0000", "", 0, 0, 0},
        {"1.2.3000", "", 1, 2, 3000},
    };
    for (const Entry& c : cases) {
        SCOPED_TRACE(shown(c.text));
        // Start from a dirty record: every field must be replaced or reset.
        update::Version v{"junk", "2024-01-01", 42, 42, 42};
        ASSERT_TRUE(update::parseVersion(c.text, v));
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.date, "");
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(v.patch, c.patch);
    }
}

TEST(ParseVersion, RefusesAnythingElse) {
    // The limit is on digits and not on value, so 00001 is refused although it equals 1. The
    // explicit length 6 keeps the NUL inside the string. Without it "1.2.3\0" would end at the NUL
    // and be the valid 1.2.3.
    const std::string cases[] = {
        "10000.0.0", "0.10000.0", "0.0.10000", "00001.0.0",
        "1.2", "1.2.3.4", "1..3", ".1.2", "1.2.", "..", "", ".", "1",
        "+1.2.3", "-1.2.3", "1.-2.3", "1.2.3 ", " 1.2.3", "1 .2.3", "1. 2.3",
        "v1.2.3", "1.2.3-rc1", "1.2.3+build", "1.2.3a", "1.2.a3", "a.b.c", "1,2,3",
        "1.2.3\r", "1.2.3\n", "\t1.2.3", std::string("1.2.3\0", 6), std::string("1\0.2.3", 6),
        "1.2.\xd9\xa3",  // an Arabic-Indic digit, not an ASCII one
        "0x1.2.3", "1e3.2.3",
    };
    for (const std::string& c : cases) {
        update::Version v;
        EXPECT_FALSE(update::parseVersion(c, v)) << shown(c);
    }
}

TEST(Rank, IsNumericByMajorThenMinorThenPatch) {
    struct Case {
        const char* newer;
        const char* older;
    };
    // Pairs where a shortcut would go wrong. As text, 1.10.0 sorts below 1.9.9. In 1.3.0 against
    // 1.2.9999 the minor number decides, however large the patch is.
    const Case cases[] = {
        {"1.10.0", "1.9.9"},   {"2.0.0", "1.99.99"}, {"1.2.4", "1.2.3"},
        {"1.3.0", "1.2.9999"}, {"10.0.0", "9.9999.9999"}, {"0.0.1", "0.0.0"},
        {"1.0.10", "1.0.9"},   {"02.0.0", "1.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.newer) + " vs " + c.older);
        const update::Version a = version(c.newer);
        const update::Version b = version(c.older);
        // Asked both ways, since an order that answered true for both would break std::sort.
        EXPECT_TRUE(update::ranksBefore(a, b));
        EXPECT_FALSE(update::ranksBefore(b, a));
    }
}

TEST(Rank, EqualNumbersRankEqualWhateverTheTextAndDate) {
    const char* pairs[][2] = {
        {"1.2.3", "01.02.03"}, {"1.2.3", "1.2.3"}, {"0.0.0", "0000.000.00"}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::string(p[0]) + " vs " + p[1]);
        update::Version a = version(p[0]);
        update::Version b = version(p[1]);
        // The dates are set far apart to show that they do not break the tie.
        a.date = "2024-01-01";
        b.date = "2099-12-31";
        EXPECT_FALSE(update::ranksBefore(a, b));
        EXPECT_FALSE(update::ranksBefore(b, a));
    }
}

TEST(Rank, SortingPutsTheNewestFirst) {
    std::vector<update::Version> list;
    for (const char* t : {"1.9.9", "0.0.1", "2.0.0", "1.10.0", "1.99.99", "1.10.1", "0.10.0"})
        list.push_back(version(t));
    // ranksBefore is true when its first argument is newer, so an ascending sort by it puts the
    // highest version at the front.
    std::sort(list.begin(), list.end(), update::ranksBefore);
    std::vector<std::string> order;
    for (const update::Version& v : list) order.push_back(v.text);
    EXPECT_EQ(order, (std::vector<std::string>{"2.0.0", "1.99.99", "1.10.1", "1.10.0", "1.9.9",
                                               "0.10.0", "0.0.1"}));
}

TEST(ParseVersions, WorkedExampleStopsAtTheFirstBadLine) {
    // Three good lines, with an empty line and a CRLF end among them, that the bad lines are
    // appended to below.
    const std::string head =
        "1.4.12 2024-05-17\n"
        "\n"
        "1.10.0 2024-06-30\r\n"
        "01.4.12 2024-05-18\n";
    const std::vector<Entry> entries = {
        {"1.4.12", "2024-05-17", 1, 4, 12},
        {"1.10.0", "2024-06-30", 1, 10, 0},
        {"01.4.12", "2024-05-18", 1, 4, 12},
    };
    std::vector<update::Version> out;
    ASSERT_TRUE(update::parseVersions(head, out));
    expectEntries(out, entries);
    // 1.4.12 and 01.4.12 are both kept: identity goes by text.
    EXPECT_NE(out[0].text, out[2].text);
    EXPECT_FALSE(update::ranksBefore(out[0], out[2]));
    EXPECT_FALSE(update::ranksBefore(out[2], out[0]));

    // The first date has 8 characters instead of 10, and the second version starts with a letter.
    // The valid 1.6.0 line after them must not be read. The vector still holds three entries from
    // the previous call, so finding three again also shows that it was emptied and refilled.
    for (const char* bad : {"1.5.0 2024-6-1\n", "v1.5.0 2024-06-01\n"}) {
        SCOPED_TRACE(bad);
        const std::string text = head + bad + "1.6.0 2024-07-01\n";
        EXPECT_FALSE(update::parseVersions(text, out));
        expectEntries(out, entries);
    }
}

TEST(ParseVersions, Lines) {
    struct Case {
        std::string text;
        std::vector<Entry> entries;
    };
    const Entry a{"1.0.0", "2024-01-01", 1, 0, 0};
    const Entry b{"2.3.4", "2024-02-02", 2, 3, 4};
    // A line holding only a CR counts as empty. A date needs ten characters made of digits and
    // hyphens and is not checked against the calendar, so ten hyphens pass.
    const Case cases[] = {
        {"", {}},
        {"\n\n\n", {}},
        {"\r", {}},
        {"\r\n\r\n\n\r", {}},
        {"1.0.0 2024-01-01", {a}},                       // last line without LF
        {"1.0.0 2024-01-01\r", {a}},                     // CR at the very end of the text
        {"1.0.0 2024-01-01\n2.3.4 2024-02-02", {a, b}},
        {"1.0.0 2024-01-01\r\n2.3.4 2024-02-02\r\n", {a, b}},
        {"\n\r\n1.0.0 2024-01-01\n\n\n2.3.4 2024-02-02\n\n", {a, b}},
        {"2.3.4 2024-02-02\n1.0.0 2024-01-01\n", {b, a}},  // file order, not rank order
        {"1.0.0 2024-01-01\n1.0.0 2024-01-01\n", {a, a}},  // a repeat gives two entries
        {"1.0.0 ----------\n", {{"1.0.0", "----------", 1, 0, 0}}},
        {"1.0.0 2024-99-99\n", {{"1.0.0", "2024-99-99", 1, 0, 0}}},
        {"1.0.0 0123456789\n", {{"1.0.0", "0123456789", 1, 0, 0}}},
        {"9999.9999.9999 2024-01-01\n", {{"9999.9999.9999", "2024-01-01", 9999, 9999, 9999}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        // Starts with three default entries, so any left behind would break the size check.
        std::vector<update::Version> out(3);  // emptied first
        ASSERT_TRUE(update::parseVersions(c.text, out));
        expectEntries(out, c.entries);
    }
}

TEST(ParseVersions, ABadLineFailsAndKeepsTheEntriesAboveIt) {
    const std::string good = "1.0.0 2024-01-01\n\n2.3.4 2024-02-02\r\n";
    const std::vector<Entry> kept = {{"1.0.0", "2024-01-01", 1, 0, 0},
                                     {"2.3.4", "2024-02-02", 2, 3, 4}};
    // Each line has one defect. The last string is 16 bytes long: six for the version and blank,
    // nine date characters, and a NUL as the tenth. Its date therefore has the right length and
    // fails on the NUL alone, as the date with a CR inside it fails on the CR.
    const std::string bad[] = {
        "3.0.0  2024-03-03",     // two spaces
        "3.0.0\t2024-03-03",     // tab
        "3.0.0 2024-03-03 x",    // third column
        "3.0.0 2024-03-03 ",     // blank after the date
        "3.0.0 2024/03/03",
        "3.0.0 2024-03-3",       // 9 characters
        "3.0.0 2024-03-033",     // 11 characters
        "3.0.0 ",                // empty date
        "3.0.0",                 // no date
        " 3.0.0 2024-03-03",     // empty version text
        "3.0 2024-03-03",
        "3.0.0.0 2024-03-03",
        "10000.0.0 2024-03-03",
        "# versions",
        "3.0.0 2024-03-03\r\r",  // only one CR is dropped
        "3.0.0\r 2024-03-03",    // a CR inside the line is an ordinary byte
        "3.0.0 2024-0\r-03",
        "\r\r",
        " ",
        std::string("3.0.0 2024-03-0\0", 16),
    };
    for (const std::string& line : bad) {
        // The bad line is tried at the end of the text, before a final LF, and before a good line.
        // The 4.0.0 entry must not appear in the result.
        for (const char* tail : {"", "\n", "\n4.0.0 2024-04-04\n"}) {
            const std::string text = good + line + tail;
            SCOPED_TRACE(shown(text));
            std::vector<update::Version> out;
            EXPECT_FALSE(update::parseVersions(text, out));
            expectEntries(out, kept);
        }
    }
}

// The publisher writes the list with writeVersions; the launcher reads it
// with parseVersions: what one writes the other reads back, in order.
TEST(WriteVersions, WritesOneLineAnEntryThatParsesBack) {
    std::vector<update::Version> list;
    // The input mixes a CRLF, an empty line and a missing final LF, and the written text has plain
    // LF ends throughout. The zero in 01.4.12 survives because the text is written, not the
    // numbers.
    ASSERT_TRUE(update::parseVersions("1.10.0 2026-03-01\r\n\n01.4.12 2024-01-10\n9999.0.0 9999-99-99", list));
    const std::string text = update::writeVersions(list);
    EXPECT_EQ(text, "1.10.0 2026-03-01\n01.4.12 2024-01-10\n9999.0.0 9999-99-99\n");
    std::vector<update::Version> back;
    ASSERT_TRUE(update::parseVersions(text, back));
    expectEntries(back, {{"1.10.0", "2026-03-01", 1, 10, 0},
                         {"01.4.12", "2024-01-10", 1, 4, 12},
                         {"9999.0.0", "9999-99-99", 9999, 0, 0}});
    // An empty list gives an empty text, which parseVersions accepts as a list with no entries.
    EXPECT_EQ(update::writeVersions({}), "");
}

}  // namespace
