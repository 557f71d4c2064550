// The studio's public keys written as text, as "sylvaran-publish key new"
// prints one, the build setting SYLVARAN_PUBLIC_KEYS lists them, the
// launcher's resource PUBLIC_KEYS stores them and "verify --public-keys"
// takes them. Pure functions, any thread; the checks are constexpr so that the
// build can refuse a malformed setting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "update/numbers.h"

namespace update {

// A key is the uncompressed P-256 point (0x04, X, Y: 65 bytes), written as
// 130 hexadecimal digits of either case.
constexpr std::size_t publicKeyDigits = 130;

constexpr bool isPublicKeyText(std::string_view text) {
    if (text.size() != publicKeyDigits || text[0] != '0' || text[1] != '4') return false;
    for (char c : text)
        if (!isHexDigit(c)) return false;
    return true;
}

// Keys in a list are separated by ';', LF, CR, spaces or tabs.
constexpr bool isKeySeparator(char c) {
    return c == ';' || c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

// True when every word of the list is a key (an empty list is one).
constexpr bool allPublicKeys(std::string_view list) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && !isKeySeparator(list[i])) continue;
        if (i > start && !isPublicKeyText(list.substr(start, i - start))) return false;
        start = i + 1;
    }
    return true;
}

// The words of a key list, in order, separators dropped.
std::vector<std::string> keyWords(std::string_view list);

// The 65 bytes of a key written as text; false when `text` is not one.
bool parsePublicKey(std::string_view text, std::string& point);

// The keys of a list, in order; a word that is not a key is skipped.
std::vector<std::string> parsePublicKeys(std::string_view list);

// The text of a key: its 130 digits in lowercase, the form the build stores.
std::string publicKeyText(const std::string& point);

}  // namespace update
