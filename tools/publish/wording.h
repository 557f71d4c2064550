// How the publisher's sentences write counts: bytes with grouped digits,
// a count with its noun in the singular or the plural. Pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace publish {

// A whole count of bytes for messages, such as "1 048 575 octets".
std::string bytesText(std::uint64_t bytes);

// A count and its noun for messages: "0 version", "1 version", "2 versions".
std::string counted(std::uint64_t n, const std::string& one, const std::string& many);

}  // namespace publish
