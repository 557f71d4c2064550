// ECDSA on P-256 with SHA-256 for the publisher: OpenSSL's libcrypto on
// Linux, BCrypt on Windows. Signatures are 64 bytes, r then s, as the
// launcher's BCrypt check takes them. Called from the main thread only; on
// failure `error` holds one French sentence.
#pragma once

#include <cstdint>
#include <string>

#include "tools/publish/key_file.h"
#include "update/signature_check.h"

namespace publish {

// A fresh key pair from the system's random source.
bool generateKey(KeyPair& key, std::string& error);

// Signs the SHA-256 of `message`.
bool signMessage(const KeyPair& key, const std::string& message, std::string& signature,
                 std::string& error);

// True when `signature` is `point`'s valid signature of `message`.
bool verifyMessage(const std::string& point, const std::string& message,
                   const std::string& signature);

// The publisher's SHA-256 (sha256Hex) and verifyMessage, for the checks of
// update/signature_check.h.
const update::Crypto& crypto();

// The text of the signature file of `bytes` served as `path` (see
// update/signature.h); empty with `error` set when signing fails.
std::string signatureFile(const KeyPair& key, const std::string& path, const std::string& bytes,
                          std::uint64_t sequence, std::int64_t expires,
                          const std::string& launcher, std::string& error);

// True when `key.point` is the public point of `key.secret` (a key file whose
// halves do not match would sign what no launcher accepts).
bool keyMatches(const KeyPair& key);

}  // namespace publish
