#include "update/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/unit/shown.h"

namespace {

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

// The publisher's dates are real days; the versions list keeps reading
// what launchers have always read there.
TEST(Dates, CalendarDatesAndTheListsLooserColumn) {
    struct Case {
        const char* text;
        bool calendar;
        bool list;
    };
    const Case cases[] = {
        {"2024-05-17", true, true},
        {"2024-02-29", true, true},   // leap year
        {"2000-02-29", true, true},   // leap century
        {"1900-02-29", false, true},  // not a leap century
        {"2023-02-29", false, true},
        {"2024-04-31", false, true},
        {"2024-12-31", true, true},
        {"2024-13-01", false, true},
        {"2024-00-10", false, true},
        {"2024-01-00", false, true},
        {"0001-01-01", true, true},
        {"0000-01-01", false, true},
        {"9999-12-31", true, true},
        {"9999-99-99", false, true},
        {"2024051700", false, true},
        {"----------", false, true},
        {"2024-5-17", false, false},
        {"2024-05-170", false, false},
        {"2024/05/17", false, false},
        {"2024-05-1x", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        EXPECT_EQ(update::isCalendarDate(c.text), c.calendar);
        EXPECT_EQ(update::isListDate(c.text), c.list);
    }
    // An expiry's date follows the same calendar.
    std::int64_t seconds = 0;
    EXPECT_TRUE(update::parseExpiry("2024-02-29T00:00:00Z", seconds));
    EXPECT_FALSE(update::parseExpiry("2023-02-29T00:00:00Z", seconds));
    EXPECT_FALSE(update::parseExpiry("1900-02-29T00:00:00Z", seconds));
}

}  // namespace
