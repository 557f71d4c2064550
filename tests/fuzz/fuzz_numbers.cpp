// The shared rules of update/numbers.h, calendar.h and public_key.h: what a
// reader accepts, its writer writes back the same, and the looser rules
// accept whatever the stricter ones do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/check.h"
#include "update/calendar.h"
#include "update/numbers.h"
#include "update/public_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::uint64_t value = 0;
    // A canonical text is the only one for its value, so printing the number must give the input
    // back, and the looser parser must read the same number from it.
    if (update::parseCanonicalDecimal(text, 19, value)) {
        FUZZ_CHECK(std::to_string(value) == text);
        std::uint64_t plain = 0;
        FUZZ_CHECK(update::parseDecimal(text, 19, plain) && plain == value);
    }
    if (update::parseDecimal(text, 19, value)) {
        // Leading zeros are cut before the comparison: "007" is held against "7". In "000" no
        // other character is found, so the expected text is a single "0".
        const std::size_t zeros = text.find_first_not_of('0');
        FUZZ_CHECK(std::to_string(value) == (zeros == std::string::npos ? "0" : text.substr(zeros)));
    }

    std::string bytes;
    if (update::fromHex(text, bytes)) {
        // toHex has to give small letters whatever the case of the input, so "aF" is compared as
        // "af".
        std::string lowered = text;
        for (char& c : lowered)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        FUZZ_CHECK(update::toHex(bytes) == lowered);
        FUZZ_CHECK(update::isLowerHex(lowered, lowered.size()));
    }

    // This holds one way only: "2023-02-29" is a list date but not a calendar date.
    if (update::isCalendarDate(text)) FUZZ_CHECK(update::isListDate(text));
    std::int64_t seconds = 0;
    if (update::parseExpiry(text, seconds)) {
        FUZZ_CHECK(update::expiryText(seconds) == text);
        FUZZ_CHECK(update::isCalendarDate(text.substr(0, 10)));
    }

    std::string point;
    if (update::parsePublicKey(text, point)) {
        FUZZ_CHECK(point.size() == 65 && point[0] == '\x04');
        FUZZ_CHECK(update::allPublicKeys(text));
    }
    // This runs on any input, so keys picked out of a text that also holds bad words must have the
    // full length too.
    for (const std::string& key : update::parsePublicKeys(text)) FUZZ_CHECK(key.size() == 65);
    // Once every word passes as a key, none may be dropped.
    if (update::allPublicKeys(text))
        FUZZ_CHECK(update::parsePublicKeys(text).size() == update::keyWords(text).size());
    return 0;
}
