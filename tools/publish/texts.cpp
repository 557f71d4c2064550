/*
 * Gives version texts a single spelling and tests whether bytes are well-formed UTF-8, keeping no
 * state between calls.
 */
#include "tools/publish/texts.h"

namespace publish {

// Parses the text and prints its three numbers again, so "01.5.0" gives "1.5.0". A text the parser
// refuses comes back unchanged, and isPlainVersion then answers true for it.
std::string plainVersion(const std::string& text) {
    update::Version v;
    if (!update::parseVersion(text, v)) return text;
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

bool isPlainVersion(const std::string& text) { return plainVersion(text) == text; }

bool isUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t more;
        unsigned long code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // C0 and C1 could only start overlong forms, so refusing them here spares the final
            // check a two-byte case.
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // A lone C3 at the end has 1 <= 1 and fails before text[i + 1] is read.
        if (text.size() - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += more + 1;
    }
    return true;
}

}  // namespace publish
