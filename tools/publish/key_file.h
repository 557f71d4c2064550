// The signing key file: a P-256 private key in PEM, written as
// "EC PRIVATE KEY" (SEC 1, with the curve and the public point) and read in
// that form or as an unencrypted PKCS #8 "PRIVATE KEY", the two forms OpenSSL
// writes. Pure functions, the same in both builds.
#pragma once

#include <string>

namespace publish {

// A key pair: the private scalar (32 bytes, big-endian) and the public point
// (65 bytes: 0x04, X, Y).
struct KeyPair {
    std::string secret;
    std::string point;
};

// The PEM text of `key`.
std::string writeKeyFile(const KeyPair& key);

// Reads a key file's text. On failure `error` holds one French sentence
// (`name` is the file's name for it).
bool readKeyFile(const std::string& text, const std::string& name, KeyPair& key,
                 std::string& error);

// The SEC 1 DER bytes of `key` (what the PEM text wraps).
std::string keyDer(const KeyPair& key);

// The identifier of a public point in signature files (update::keyIdOf).
std::string keyIdOf(const std::string& point);

}  // namespace publish
