// Dates and times as the release formats write them, in the proleptic
// Gregorian calendar. Pure functions over byte strings, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace update {

// True when day `day` of month `month` exists in year `year` (leap years
// included).
bool isCalendarDay(std::int64_t year, unsigned month, unsigned day);

// True for "YYYY-MM-DD" naming a day that exists, from 0001-01-01 to
// 9999-12-31: the dates the publisher writes into the versions list.
bool isCalendarDate(std::string_view text);

// The date column the versions list accepts: ten characters, each a digit or
// '-'. Launchers have always read lists this loosely ("9999-99-99" passes),
// so the rule stays as it is; the publisher writes calendar dates only.
bool isListDate(std::string_view text);

// A UTC time written "YYYY-MM-DDTHH:MM:SSZ", from 1970 to 9999, in seconds
// since 1970-01-01 00:00:00 UTC: a signature's expiry.
bool parseExpiry(const std::string& text, std::int64_t& seconds);

// The text of a UTC time, clamped to 1970-01-01T00:00:00Z to
// 9999-12-31T23:59:59Z.
std::string expiryText(std::int64_t seconds);

}  // namespace update
