/*
 * Matches a signature to a key by hash prefix before the caller's verify runs.
 */
#include "update/signature_check.h"

#include "update/numbers.h"

namespace update {

std::string keyIdOf(const std::string& point, const Crypto& crypto) {
    return crypto.sha256Hex(point).substr(0, 16);
}

bool covers(const Signature& s, const std::string& point, const std::string& path,
            const std::string& bytes, const Crypto& crypto) {
    std::string raw;
    // A failed hash yields an empty identifier, which an empty key would otherwise match.
    return !s.key.empty() && keyIdOf(point, crypto) == s.key && fromHex(s.signature, raw) &&
           raw.size() == 64 && crypto.verify(point, signedMessage(path, s, bytes), raw);
}

}  // namespace update
