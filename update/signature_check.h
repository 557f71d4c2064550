// Whether a signature file was made by a given key for given bytes: the one
// check that the launcher (before it believes a file of the server) and the
// publisher (before it numbers, re-signs or passes a signed file) both make.
// The cryptography comes from the caller: BCrypt in the launcher, libcrypto
// or BCrypt in the publisher. Any thread the given functions allow.
#pragma once

#include <string>

#include "update/signature.h"

namespace update {

// The platform's SHA-256 and ECDSA P-256 check.
struct Crypto {
    // The SHA-256 of `bytes` as 64 lowercase hex digits; empty on failure.
    std::string (*sha256Hex)(const std::string& bytes);
    // True when `signature` (64 bytes: r then s, big-endian) is `point`'s
    // (65 bytes: 0x04, X, Y) valid signature of the SHA-256 of `message`.
    bool (*verify)(const std::string& point, const std::string& message,
                   const std::string& signature);
};

// The identifier a signature file gives for a key: the first 16 hex digits
// of the SHA-256 of its 65 bytes. Empty when the hash fails.
std::string keyIdOf(const std::string& point, const Crypto& crypto);

// True when `s` names `point`'s identifier and its signature is `point`'s
// valid signature of `bytes` served as `path` (signedMessage).
bool covers(const Signature& s, const std::string& point, const std::string& path,
            const std::string& bytes, const Crypto& crypto);

}  // namespace update
