// The studio's public keys that this launcher trusts. A launcher built with
// keys accepts a signed file of the server only when one of them signed it;
// a launcher built without any reads the server as an unsigned launcher does.
#pragma once

#include <string>
#include <vector>

namespace launcher {

// Each key is the 65 bytes of an uncompressed P-256 point (0x04, X, Y).
// Written once at start-up (loadPublicKeys) before the first worker starts,
// read-only afterwards.
extern std::vector<std::string>& publicKeys;

// The keys written as hexadecimal lines (130 digits starting with "04"),
// separated by LF, CR, spaces or ';'. Anything else is skipped.
std::vector<std::string> parsePublicKeys(const std::string& text);

// Sets `publicKeys` from the executable's resource "PUBLIC_KEYS", which the
// build writes from the setting SYLVARAN_PUBLIC_KEYS. No resource: no keys.
// Window thread, at start-up.
void loadPublicKeys();

// The identifier a signature file gives for `publicKey`: the first 16
// lowercase hex digits of the SHA-256 of its 65 bytes.
std::string keyIdOf(const std::string& publicKey);

}  // namespace launcher
