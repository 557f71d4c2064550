#include "launcher/transfer/sha256.h"

namespace launcher {

Sha256::Sha256() {
    if (BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0);
    else
        provider = nullptr;
}

Sha256::~Sha256() {
    if (hash) BCryptDestroyHash(hash);
    if (provider) BCryptCloseAlgorithmProvider(provider, 0);
}

void Sha256::add(const void* data, unsigned long long n) {
    if (!hash) return;
    BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)), static_cast<ULONG>(n), 0);
}

std::string Sha256::hex() {
    unsigned char digest[32] = {};
    if (!hash || !BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0)))
        return std::string();
    std::string text;
    text.reserve(64);
    for (unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

}  // namespace launcher
