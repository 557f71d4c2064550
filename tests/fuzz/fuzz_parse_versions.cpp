// update::parseVersions: every entry is a version text, a space and a date of
// 10 digits or '-', taken from the non-empty lines in order; on success every
// such line gave one entry, on failure the entries are those of the lines
// before the first bad one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/check.h"
#include "update/version.h"

namespace {

bool isDate(const std::string& s) {
    if (s.size() != 10) return false;
    for (char c : s)
        if (!(c == '-' || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<update::Version> out(2);
    const bool ok = update::parseVersions(text, out);
    const std::vector<std::string> lines = nonEmptyLines(text);

    FUZZ_CHECK(out.size() <= lines.size());
    FUZZ_CHECK(ok == (out.size() == lines.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const update::Version& e = out[i];
        FUZZ_CHECK(isDate(e.date));
        FUZZ_CHECK(e.text.find(' ') == std::string::npos);
        FUZZ_CHECK(lines[i] == e.text + " " + e.date);
        update::Version again;
        FUZZ_CHECK(update::parseVersion(e.text, again));
        FUZZ_CHECK(again.major == e.major && again.minor == e.minor && again.patch == e.patch);
    }
    if (!ok) {
        // The first line not taken must really be bad.
        const std::string& bad = lines[out.size()];
        const std::size_t sp = bad.find(' ');
        update::Version v;
        FUZZ_CHECK(sp == std::string::npos || !update::parseVersion(bad.substr(0, sp), v) ||
                   !isDate(bad.substr(sp + 1)));
    }
    return 0;
}
