#include "launcher/trust/keys.h"

#include <windows.h>

#include "launcher/transfer/sha256.h"
#include "update/signature.h"

namespace launcher {

// On the heap and never torn down, like the shared state: detached workers
// may still read it while the entry function returns.
std::vector<std::string>& publicKeys = *new std::vector<std::string>;

std::vector<std::string> parsePublicKeys(const std::string& text) {
    std::vector<std::string> keys;
    std::string word;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ';';
        if (c != ';' && c != '\n' && c != '\r' && c != ' ' && c != '\t') {
            word += c;
            continue;
        }
        std::string point;
        if (word.size() == 130 && word.compare(0, 2, "04") == 0 && update::fromHex(word, point))
            keys.push_back(point);
        word.clear();
    }
    return keys;
}

void loadPublicKeys() {
    HRSRC found = FindResourceW(nullptr, L"PUBLIC_KEYS", RT_RCDATA);
    if (!found) return;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return;
    publicKeys = parsePublicKeys(
        std::string(static_cast<const char*>(data), SizeofResource(nullptr, found)));
}

std::string keyIdOf(const std::string& publicKey) {
    Sha256 hash;
    hash.add(publicKey.data(), publicKey.size());
    return hash.hex().substr(0, 16);
}

}  // namespace launcher
