// Version numbers and the versions list ("versions.txt").
// Pure functions over byte strings: no state, no locale, no platform calls,
// and no exception or out-of-range read for any input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace update {

// One version as it was read: its text exactly as written, the release date
// column of the versions list (empty when not read from the list) and its
// three numbers. Identity goes by `text`; rank goes by the numbers.
struct Version {
    std::string text;
    std::string date;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
};

// True when `text` is three numbers of 1 to 4 ASCII digits separated by dots,
// with nothing else. `out` is reset first; on success it holds the text and the
// numbers, with an empty date. On failure `out` is partly written.
bool parseVersion(const std::string& text, Version& out);

// True when the whole text is a valid versions list. `out` holds the entries
// in file order, each with its date; on failure it keeps the entries of the
// lines before the first malformed one.
bool parseVersions(const std::string& text, std::vector<Version>& out);

// The text of a versions list: one line "VERSION DATE" per entry, in the
// given order, each ended by LF. Entries whose text parses as a version and
// whose date is a list date (calendar.h) give a list that parseVersions reads
// back to the same texts and dates.
std::string writeVersions(const std::vector<Version>& versions);

// The rank: true when a is newer than b (greater major, then minor, then
// patch). Text and date take no part. Sorting by it puts the newest first.
bool ranksBefore(const Version& a, const Version& b);

}  // namespace update
