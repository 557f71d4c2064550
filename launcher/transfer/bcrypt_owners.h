// Owners of BCrypt's algorithm providers, keys and hashes: each closes what it holds
// on every way out and is not copyable. Any thread.
#pragma once

#include <windows.h>
#include <bcrypt.h>

namespace launcher {

// An algorithm provider opened on construction; `h` stays null when the
// system has none.
struct BcryptProvider {
    BCRYPT_ALG_HANDLE h = nullptr;
    explicit BcryptProvider(LPCWSTR algorithm) {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, algorithm, nullptr, 0))) h = nullptr;
    }
    ~BcryptProvider() {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
    BcryptProvider(const BcryptProvider&) = delete;
    BcryptProvider& operator=(const BcryptProvider&) = delete;
};

// A key, made or imported by the caller into `h`; destroyed before its
// provider when declared after it.
struct BcryptKey {
    BCRYPT_KEY_HANDLE h = nullptr;
    BcryptKey() = default;
    ~BcryptKey() {
        if (h) BCryptDestroyKey(h);
    }
    BcryptKey(const BcryptKey&) = delete;
    BcryptKey& operator=(const BcryptKey&) = delete;
};

// A hash object, made by the caller into `h`; destroyed before its provider
// when declared after it. `reset` destroys it early (a computation dropped).
struct BcryptHash {
    BCRYPT_HASH_HANDLE h = nullptr;
    BcryptHash() = default;
    ~BcryptHash() { reset(); }
    BcryptHash(const BcryptHash&) = delete;
    BcryptHash& operator=(const BcryptHash&) = delete;
    void reset() {
        if (h) BCryptDestroyHash(h);
        h = nullptr;
    }
};

}  // namespace launcher
