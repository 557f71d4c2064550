#include "update/version.h"

#include "update/lines.h"

namespace update {

namespace {

bool allDigits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::int32_t decimal(const std::string& digits) {
    std::int32_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

bool isDate(const std::string& s) {
    if (s.size() != 10) return false;
    for (char c : s)
        if ((c < '0' || c > '9') && c != '-') return false;
    return true;
}

}  // namespace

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
        const std::string part = s.substr(start, end - start);
        if (part.empty() || part.size() > 4 || !allDigits(part)) return false;
        *numbers[i] = decimal(part);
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
        r.date = line.substr(sp + 1);
        if (!isDate(r.date)) return false;
        out.push_back(r);
    }
    return true;
}

bool ranksBefore(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major > b.major;
    if (a.minor != b.minor) return a.minor > b.minor;
    return a.patch > b.patch;
}

}  // namespace update
