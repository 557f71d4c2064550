#include "update/public_key.h"

#include "update/numbers.h"

namespace update {

std::vector<std::string> keyWords(std::string_view list) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && !isKeySeparator(list[i])) continue;
        if (i > start) words.emplace_back(list.substr(start, i - start));
        start = i + 1;
    }
    return words;
}

bool parsePublicKey(std::string_view text, std::string& point) {
    return isPublicKeyText(text) && fromHex(text, point);
}

std::vector<std::string> parsePublicKeys(std::string_view list) {
    std::vector<std::string> keys;
    std::string point;
    for (const std::string& word : keyWords(list))
        if (parsePublicKey(word, point)) keys.push_back(point);
    return keys;
}

std::string publicKeyText(const std::string& point) { return toHex(point); }

}  // namespace update
