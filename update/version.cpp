/*
 * Turns version text into numbers, and reads and writes the list that pairs versions with dates.
 * List lines go through parseVersion, so one malformed line fails the whole list.
 */
#include "update/version.h"

#include "update/calendar.h"
#include "update/lines.h"
#include "update/numbers.h"

namespace update {

bool parseVersion(const std::string& s, Version& out) {
    out = Version();
    out.text = s;
    std::int32_t* numbers[3] = {&out.major, &out.minor, &out.patch};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = s.size();
        if (i < 2) {
            end = s.find('.', start);
            if (end == std::string::npos) return false;
        }
        std::uint64_t number = 0;
        if (!parseDecimal(std::string_view(s).substr(start, end - start), 4, number)) return false;
        *numbers[i] = static_cast<std::int32_t>(number);
        start = end + 1;
    }
    return true;
}

bool parseVersions(const std::string& text, std::vector<Version>& out) {
    out.clear();
    LineReader lines(text);
    std::string line;
    while (lines.next(line)) {
        if (line.empty()) continue;
        const std::size_t sp = line.find(' ');
        if (sp == std::string::npos) return false;
        Version r;
        if (!parseVersion(line.substr(0, sp), r)) return false;
        // Only the first space splits the line; a further one stays in the date for isListDate to
        // judge.
        r.date = line.substr(sp + 1);
        if (!isListDate(r.date)) return false;
        out.push_back(r);
    }
    return true;
}

std::string writeVersions(const std::vector<Version>& versions) {
    std::string text;
    for (const Version& v : versions) text += v.text + " " + v.date + "\n";
    return text;
}

bool ranksBefore(const Version& a, const Version& b) {
    // Numbers decide, so 1.10.0 ranks before 1.9.0, which text order would reverse.
    if (a.major != b.major) return a.major > b.major;
    if (a.minor != b.minor) return a.minor > b.minor;
    return a.patch > b.patch;
}

}  // namespace update
