/*
 * Writes counts for French messages, where zero takes the singular.
 */
#include "tools/publish/wording.h"

namespace publish {

std::string bytesText(std::uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    // Working leftwards, 1048575 becomes "1048 575", then "1 048 575".
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, " ");
    return digits + (bytes > 1 ? " octets" : " octet");
}

std::string counted(std::uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n > 1 ? many : one);
}

}  // namespace publish
