// ECDSA signatures on the P-256 curve through the system's cryptography
// (BCrypt). Any thread; nothing is kept between calls.
#pragma once

#include <string>

namespace launcher {

// True only when `signature` (64 bytes: r then s, big-endian) is a valid
// signature of `digest` (the 32-byte SHA-256 of the message) by `publicKey`
// (65 bytes: 0x04, then X and Y). Any malformed input, or a key the system
// cannot import, gives false.
bool verifyP256(const std::string& publicKey, const std::string& digest,
                const std::string& signature);

}  // namespace launcher
