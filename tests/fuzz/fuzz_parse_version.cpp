// update::parseVersion accepts exactly three dot-separated numbers of 1 to 4
// ASCII digits, and reads their values; update::ranksBefore is a strict order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/check.h"
#include "update/version.h"

namespace {

// A plain scan, kept independent of the parser: groups of digits between dots.
bool reference(const std::string& s, int numbers[3]) {
    int group = 0;
    int digits = 0;
    int value = 0;
    for (char c : s) {
        if (c == '.') {
            if (digits == 0 || group == 2) return false;
            numbers[group++] = value;
            digits = 0;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 4) return false;
            value = value * 10 + (c - '0');
        } else {
            return false;
        }
    }
    if (group != 2 || digits == 0) return false;
    numbers[2] = value;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string s(reinterpret_cast<const char*>(data), size);
    update::Version v;
    v.date = "2024-01-01";
    const bool ok = update::parseVersion(s, v);
    int numbers[3] = {0, 0, 0};
    FUZZ_CHECK(ok == reference(s, numbers));
    if (!ok) return 0;

    FUZZ_CHECK(v.text == s);
    FUZZ_CHECK(v.date.empty());
    FUZZ_CHECK(s.size() >= 5 && s.size() <= 14);
    FUZZ_CHECK(v.major == numbers[0] && v.minor == numbers[1] && v.patch == numbers[2]);
    for (std::int32_t n : {v.major, v.minor, v.patch}) FUZZ_CHECK(n >= 0 && n <= 9999);

    // The rank: irreflexive, and one step up in any number ranks before.
    FUZZ_CHECK(!update::ranksBefore(v, v));
    update::Version up = v;
    up.text = "other";
    std::int32_t* fields[3] = {&up.major, &up.minor, &up.patch};
    for (std::int32_t* f : fields) {
        ++*f;
        FUZZ_CHECK(update::ranksBefore(up, v));
        FUZZ_CHECK(!update::ranksBefore(v, up));
        --*f;
    }
    FUZZ_CHECK(!update::ranksBefore(up, v) && !update::ranksBefore(v, up));
    return 0;
}
