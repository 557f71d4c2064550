#include "launcher/transfer/sha256.h"

#include "update/numbers.h"

namespace launcher {

Sha256::Sha256() {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        provider = nullptr;
        return;
    }
    // The system manages the hash object's memory (no buffer passed).
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) hash = nullptr;
}

Sha256::~Sha256() {
    if (hash) BCryptDestroyHash(hash);
    if (provider) BCryptCloseAlgorithmProvider(provider, 0);
}

void Sha256::add(const void* data, unsigned long long n) {
    // BCryptHashData takes a 32-bit length: a longer input goes in several
    // calls rather than being cut short.
    auto bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    const unsigned long long most = 0x80000000ull;
    while (hash && n > 0) {
        const ULONG piece = static_cast<ULONG>(n < most ? n : most);
        if (!BCRYPT_SUCCESS(BCryptHashData(hash, bytes, piece, 0))) {
            // The digest of part of the input must never pass for the whole
            // input's: the computation is dropped, and hex gives the empty text.
            BCryptDestroyHash(hash);
            hash = nullptr;
        }
        bytes += piece;
        n -= piece;
    }
}

std::string Sha256::hex() {
    unsigned char digest[32] = {};
    if (!hash || !BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0)))
        return std::string();
    return update::toHex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace launcher
