// The studio's public keys that this launcher trusts. A launcher built with
// keys accepts a signed file of the server only when one of them signed it;
// a launcher built without any reads the server as an unsigned launcher does.
#pragma once

#include <string>
#include <vector>

#include "update/signature_check.h"

namespace launcher {

// Each key is the 65 bytes of an uncompressed P-256 point (0x04, X, Y).
// Written once at start-up (loadPublicKeys) before the first worker starts,
// read-only afterwards.
extern std::vector<std::string>& publicKeys;

// The keys of a list written as text (update/public_key.h); a word that is
// not a key is skipped.
std::vector<std::string> parsePublicKeys(const std::string& text);

// Sets `publicKeys` from the executable's resource "PUBLIC_KEYS", which the
// build writes from the setting SYLVARAN_PUBLIC_KEYS. No resource: no keys.
// Window thread, at start-up.
void loadPublicKeys();

// The identifier a signature file gives for `publicKey` (update::keyIdOf).
std::string keyIdOf(const std::string& publicKey);

// The launcher's cryptography for the checks of update/signature_check.h:
// SHA-256 and ECDSA P-256 through BCrypt. Any thread.
const update::Crypto& crypto();

}  // namespace launcher
