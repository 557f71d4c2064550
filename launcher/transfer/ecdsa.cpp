/*
 * Checks a P-256 signature by laying the raw key out as a BCrypt public blob, importing it and
 * having BCrypt verify the digest.
 */
#include "launcher/transfer/ecdsa.h"

#include <cstring>
#include <vector>

#include "launcher/transfer/bcrypt_owners.h"

namespace launcher {

bool verifyP256(const std::string& publicKey, const std::string& digest,
                const std::string& signature) {
    // The copy and the calls below use fixed lengths of 64 and 32 bytes; these checks keep them
    // inside the strings.
    if (publicKey.size() != 65 || publicKey[0] != '\x04' || digest.size() != 32 ||
        signature.size() != 64)
        return false;
    // The public blob: its header, then X and Y without the leading 0x04.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    // 32 is the size of one coordinate, so X and Y fill the 64 bytes after the header.
    BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    memcpy(blob.data(), &header, sizeof header);
    memcpy(blob.data() + sizeof header, publicKey.data() + 1, 64);

    BcryptProvider provider(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!provider.h) return false;
    BcryptKey key;
    if (!BCRYPT_SUCCESS(BCryptImportKeyPair(provider.h, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key.h,
                                            blob.data(), static_cast<ULONG>(blob.size()), 0))) {
        // Keeps the destructor from destroying a handle that was never made.
        key.h = nullptr;
        return false;
    }
    std::string hash = digest, sig = signature;  // BCrypt takes non-const buffers
    return BCryptVerifySignature(key.h, nullptr, reinterpret_cast<PUCHAR>(&hash[0]), 32,
                                 reinterpret_cast<PUCHAR>(&sig[0]), 64, 0) == 0;
}

}  // namespace launcher
