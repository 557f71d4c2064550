// Numbers written in text, as every format of the server and of the data
// folder writes them: plain ASCII decimals and lowercase hexadecimal. Pure
// functions over byte strings, any thread; none reads past its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace update {

// True when the whole of `text` is 1 to `maxDigits` ASCII digits (leading
// zeros allowed); `value` then holds the number. `maxDigits` is at most 19, so
// that the value always fits. On false `value` is unspecified.
bool parseDecimal(std::string_view text, std::size_t maxDigits, std::uint64_t& value);

// The same for a number written without a leading zero ("0" itself aside),
// as the signature files and the launcher versions write theirs.
bool parseCanonicalDecimal(std::string_view text, std::size_t maxDigits, std::uint64_t& value);

// A hexadecimal digit of either case (constexpr for the build's checks).
constexpr bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for exactly n lowercase hexadecimal digits.
bool isLowerHex(std::string_view text, std::size_t n);

// The bytes written by lowercase (or uppercase) hex digits; false for an odd
// length or another character.
bool fromHex(std::string_view text, std::string& bytes);

// The bytes as lowercase hex digits, two a byte.
std::string toHex(std::string_view bytes);

}  // namespace update
