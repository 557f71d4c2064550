#include "launcher/trust/keys.h"

#include <windows.h>

#include "launcher/transfer/ecdsa.h"
#include "launcher/transfer/sha256.h"
#include "update/numbers.h"
#include "update/public_key.h"

// SYLVARAN_BUILT_KEYS, the build setting SYLVARAN_PUBLIC_KEYS as the resource
// PUBLIC_KEYS holds it.
#include "built_keys.h"

// A key that does not read would be skipped at run time, and a launcher
// meant to check signatures would check none: such a build must not exist.
static_assert(update::allPublicKeys(SYLVARAN_BUILT_KEYS),
              "SYLVARAN_PUBLIC_KEYS: a key is not a public key (130 hex digits starting with 04, as "
              "printed by sylvaran-publish key new)");

namespace launcher {

// On the heap and never torn down, like the shared state: detached workers
// may still read it while the entry function returns.
std::vector<std::string>& publicKeys = *new std::vector<std::string>;

std::vector<std::string> parsePublicKeys(const std::string& text) { return update::parsePublicKeys(text); }

void loadPublicKeys() {
    HRSRC found = FindResourceW(nullptr, L"PUBLIC_KEYS", RT_RCDATA);
    if (!found) return;
    HGLOBAL loaded = LoadResource(nullptr, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return;
    publicKeys = parsePublicKeys(
        std::string(static_cast<const char*>(data), SizeofResource(nullptr, found)));
}

namespace {

std::string sha256Hex(const std::string& bytes) {
    Sha256 hash;
    hash.add(bytes.data(), bytes.size());
    return hash.hex();
}

// BCrypt verifies a digest, the shared check hands over the message.
bool verifyMessage(const std::string& point, const std::string& message, const std::string& signature) {
    std::string digest;
    return update::fromHex(sha256Hex(message), digest) && digest.size() == 32 &&
           verifyP256(point, digest, signature);
}

const update::Crypto bcrypt = {sha256Hex, verifyMessage};

}  // namespace

const update::Crypto& crypto() { return bcrypt; }

std::string keyIdOf(const std::string& publicKey) { return update::keyIdOf(publicKey, bcrypt); }

}  // namespace launcher
