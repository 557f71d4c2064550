/*
 * Converts between written dates or UTC times and seconds since 1970, and checks that a date
 * exists. Parsing goes from fixed text positions through readDate and isCalendarDay to
 * daysFromCivil; expiryText goes back through civilFromDays. Both conversions count years from
 * March, so that the leap day falls at a year's end and needs no special case.
 */
#include "update/calendar.h"

#include "update/numbers.h"

namespace update {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February belong to the previous March-based year: 1970-01-01 has y = 1969, era
    // 4, yoe 369 and doy 306, which gives day 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned shifted = m > 2 ? m - 3 : m + 9;  // March first
    // Five months from March make 153 days, so this division gives the days before the month: 0,
    // 31, 61, 92 and so on.
    const unsigned doy = (153 * shifted + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates towards zero, so a negative day count is shifted first to land in the era
    // below.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections remove the leap days counted so far, so that the last day of an era stays in
    // year 399 instead of reaching 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// The n digits at `at` of `text`.
bool digitsAt(std::string_view text, std::size_t at, std::size_t n, unsigned& out) {
    std::uint64_t value = 0;
    // The length is tested first because substr throws when `at` lies past the end.
    if (text.size() < at + n || !parseDecimal(text.substr(at, n), n, value)) return false;
    out = static_cast<unsigned>(value);
    return true;
}

// "YYYY-MM-DD" at the start of `text` (which is at least 10 long).
bool readDate(std::string_view text, unsigned& year, unsigned& month, unsigned& day) {
    return text[4] == '-' && text[7] == '-' && digitsAt(text, 0, 4, year) &&
           digitsAt(text, 5, 2, month) && digitsAt(text, 8, 2, day) &&
           isCalendarDay(year, month, day);
}

std::string padded(std::int64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    while (text.size() < width) text.insert(text.begin(), '0');
    return text;
}

// The latest time that can be written: 9999-12-31T23:59:59Z.
constexpr std::int64_t latestExpiry = 253402300799;

}  // namespace

bool isCalendarDay(std::int64_t year, unsigned month, unsigned day) {
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned days[12] = {31, leap ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= days[month - 1];
}

bool isCalendarDate(std::string_view text) {
    unsigned year, month, day;
    // readDate needs ten characters, hence the order of the tests; it accepts year 0000, which is
    // refused here.
    return text.size() == 10 && readDate(text, year, month, day) && year >= 1;
}

bool isListDate(std::string_view text) {
    if (text.size() != 10) return false;
    for (char c : text)
        if ((c < '0' || c > '9') && c != '-') return false;
    return true;
}

bool parseExpiry(const std::string& text, std::int64_t& seconds) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != 'Z')
        return false;
    unsigned year, month, day, hour, minute, second;
    if (!readDate(text, year, month, day) || !digitsAt(text, 11, 2, hour) ||
        !digitsAt(text, 14, 2, minute) || !digitsAt(text, 17, 2, second))
        return false;
    if (year < 1970 || hour > 23 || minute > 59 || second > 59) return false;
    // One hour into day 1 gives 86400 + 3600 = 90000. `seconds` is written only once every field
    // has passed.
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

std::string expiryText(std::int64_t seconds) {
    // Clamping keeps the division and remainder below from going negative and the year within four
    // digits.
    if (seconds < 0) seconds = 0;
    if (seconds > latestExpiry) seconds = latestExpiry;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(seconds / 86400, year, month, day);
    const std::int64_t time = seconds % 86400;
    return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2) + "T" +
           padded(time / 3600, 2) + ":" + padded(time / 60 % 60, 2) + ":" + padded(time % 60, 2) +
           "Z";
}

}  // namespace update
