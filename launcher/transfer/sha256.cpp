#include "launcher/transfer/sha256.h"

#include "update/numbers.h"

namespace launcher {

Sha256::Sha256() {
    // The system manages the hash object's memory (no buffer passed).
    if (provider.h && !BCRYPT_SUCCESS(BCryptCreateHash(provider.h, &hash.h, nullptr, 0, nullptr, 0, 0)))
        hash.h = nullptr;
}

void Sha256::add(const void* data, unsigned long long n) {
    // BCryptHashData takes a 32-bit length: a longer input goes in several
    // calls rather than being cut short.
    auto bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    const unsigned long long most = 0x80000000ull;
    while (hash.h && n > 0) {
        const ULONG piece = static_cast<ULONG>(n < most ? n : most);
        // The digest of part of the input must never pass for the whole
        // input's: the computation is dropped, and hex gives the empty text.
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.h, bytes, piece, 0))) hash.reset();
        bytes += piece;
        n -= piece;
    }
}

std::string Sha256::hex() {
    unsigned char digest[32] = {};
    if (!hash.h || !BCRYPT_SUCCESS(BCryptFinishHash(hash.h, digest, sizeof digest, 0)))
        return std::string();
    return update::toHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace launcher
