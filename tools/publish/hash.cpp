#include "tools/publish/hash.h"

#include <fstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace publish {

namespace {

const char digits[] = "0123456789abcdef";

// Large pieces keep the per-call cost of the stream and the hash negligible.
const std::size_t pieceSize = 1 << 20;

std::string hexOf(const unsigned char* bytes, std::size_t n) {
    std::string text;
    text.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

#ifdef _WIN32

Sha256::Sha256() {
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return;
    provider_ = provider;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) == 0) hash_ = hash;
}

Sha256::~Sha256() {
    if (hash_) BCryptDestroyHash(hash_);
    if (provider_) BCryptCloseAlgorithmProvider(provider_, 0);
}

void Sha256::add(const void* data, std::size_t n) {
    // Pieces are at most pieceSize bytes, far below BCrypt's 32-bit length.
    if (hash_ && BCryptHashData(hash_, static_cast<PUCHAR>(const_cast<void*>(data)),
                                static_cast<ULONG>(n), 0) != 0) {
        BCryptDestroyHash(hash_);
        hash_ = nullptr;
    }
}

std::string Sha256::hex() {
    unsigned char out[32] = {};
    if (!hash_ || BCryptFinishHash(hash_, out, sizeof out, 0) != 0) return std::string();
    return hexOf(out, sizeof out);
}

#else

Sha256::Sha256() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return;
    }
    hash_ = context;
}

Sha256::~Sha256() {
    if (hash_) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(hash_));
}

void Sha256::add(const void* data, std::size_t n) {
    // A failed update would make the digest wrong; forget the computation so
    // that hex gives the empty text instead.
    if (hash_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(hash_), data, n) != 1) {
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(hash_));
        hash_ = nullptr;
    }
}

std::string Sha256::hex() {
    unsigned char out[EVP_MAX_MD_SIZE] = {};
    unsigned int n = 0;
    if (!hash_ || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(hash_), out, &n) != 1 || n != 32)
        return std::string();
    return hexOf(out, n);
}

#endif

bool hashFile(const std::filesystem::path& file,
              const std::function<bool(const char*, std::size_t)>& copy,
              const std::function<void(std::uint64_t)>& progress, std::string& digest,
              std::uint64_t& size, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    Sha256 sha;
    std::vector<char> piece(pieceSize);
    size = 0;
    for (;;) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (n > 0) {
            sha.add(piece.data(), n);
            if (copy && !copy(piece.data(), n)) {
                error = "impossible d'écrire la copie de " + file.u8string();
                return false;
            }
            size += n;
            if (progress) progress(n);
        }
        if (!in) break;
    }
    if (in.bad() || !in.eof()) {
        error = "impossible de lire " + file.u8string() + " jusqu'au bout";
        return false;
    }
    digest = sha.hex();
    if (digest.empty()) {
        error = "SHA-256 n'est pas disponible sur cette machine";
        return false;
    }
    return true;
}

}  // namespace publish
