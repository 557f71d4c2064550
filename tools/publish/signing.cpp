/*
 * Turns a key pair and a file's bytes into the text of a signature file, and checks signatures,
 * through one of two back ends picked at compile time. Both take and give the same raw forms: a
 * 65-byte point whose first byte is 4, a 32-byte secret and a 64-byte signature, so each back end
 * converts to and from what its library wants. signatureFile fills in the fields, signs the
 * message built from them and adds the result. crypto() hands the hash and the check to the update
 * code as one table.
 */
#include "tools/publish/signing.h"

#include "tools/publish/hash.h"
#include "update/numbers.h"
#include "update/signature.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "launcher/transfer/bcrypt_owners.h"
#include "launcher/transfer/ecdsa.h"
#else
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#endif

namespace publish {

namespace {

// Also reported when a key cannot be imported, because opening the library and loading the key
// share one failure branch in signMessage.
const char noCrypto[] = "ECDSA P-256 n'est pas disponible sur cette machine";

}  // namespace

#ifdef _WIN32

namespace {

// BCrypt signs and verifies a digest, libcrypto a whole message.
std::string digestOf(const std::string& message) {
    std::string bytes;
    // The hash comes as hex text and BCrypt wants the 32 raw bytes. The result of fromHex is not
    // tested here, which is why signMessage checks the digest's size before signing.
    update::fromHex(sha256Hex(message), bytes);
    return bytes;
}

// The launcher's owners; the provider is always ECDSA on P-256 here.
struct Provider : launcher::BcryptProvider {
    Provider() : BcryptProvider(BCRYPT_ECDSA_P256_ALGORITHM) {}
};
using Key = launcher::BcryptKey;

// The private blob: header, X, Y, then the scalar.
bool importPrivate(const Provider& provider, const KeyPair& key, Key& out) {
    // These sizes are what the copies below read: 64 bytes after the first of the point, and 32 of
    // the secret. Together they fill the 96 bytes that follow the header.
    if (key.point.size() != 65 || key.secret.size() != 32) return false;
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 96);
    BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
    memcpy(blob.data(), &header, sizeof header);
    // The + 1 skips the leading byte 4, which the blob does not carry; X and Y are the 64 bytes
    // after it.
    memcpy(blob.data() + sizeof header, key.point.data() + 1, 64);
    memcpy(blob.data() + sizeof header + 64, key.secret.data(), 32);
    if (BCryptImportKeyPair(provider.h, nullptr, BCRYPT_ECCPRIVATE_BLOB, &out.h, blob.data(),
                            static_cast<ULONG>(blob.size()), 0) != 0) {
        out.h = nullptr;
        return false;
    }
    return true;
}

}  // namespace

bool generateKey(KeyPair& key, std::string& error) {
    // Declared before the key, so destroyed after it: the key handle must not outlive the provider
    // it came from.
    Provider provider;
    Key pair;
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 96);
    ULONG got = 0;
    if (!provider.h || BCryptGenerateKeyPair(provider.h, &pair.h, 256, 0) != 0) {
        pair.h = nullptr;
        error = noCrypto;
        return false;
    }
    // BCrypt refuses to use or export a new pair until it is finalized, so this order is fixed.
    if (BCryptFinalizeKeyPair(pair.h, 0) != 0 ||
        BCryptExportKey(pair.h, nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                        static_cast<ULONG>(blob.size()), &got, 0) != 0 ||
        got != blob.size()) {
        error = noCrypto;
        return false;
    }
    const char* bytes = reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB);
    // Puts back the byte 4 that the blob lacks: 1 + 64 gives the 65 bytes importPrivate asks for.
    key.point = std::string("\x04", 1) + std::string(bytes, 64);
    key.secret = std::string(bytes + 64, 32);
    // The blob still holds the private scalar, and a plain memset before the end of its life could
    // be optimized away.
    SecureZeroMemory(blob.data(), blob.size());
    return true;
}

bool signMessage(const KeyPair& key, const std::string& message, std::string& signature,
                 std::string& error) {
    Provider provider;
    Key imported;
    if (!provider.h || !importPrivate(provider, key, imported)) {
        error = noCrypto;
        return false;
    }
    std::string digest = digestOf(message);
    UCHAR out[64] = {};
    ULONG got = 0;
    // BCrypt already returns r then s at fixed width, so unlike the libcrypto branch no DER has to
    // be unpacked; anything but 64 bytes is a failure.
    if (digest.size() != 32 ||
        BCryptSignHash(imported.h, nullptr, reinterpret_cast<PUCHAR>(&digest[0]), 32, out,
                       sizeof out, &got, 0) != 0 ||
        got != sizeof out) {
        error = "la signature a échoué";
        return false;
    }
    signature.assign(reinterpret_cast<const char*>(out), sizeof out);
    return true;
}

bool verifyMessage(const std::string& point, const std::string& message,
                   const std::string& signature) {
    return launcher::verifyP256(point, digestOf(message), signature);
}

#else

namespace {

// Owners of libcrypto objects, freed on every way out.
struct PKey {
    EVP_PKEY* p = nullptr;
    ~PKey() { EVP_PKEY_free(p); }
};

struct MdContext {
    // May be null when memory runs out; each user tests `p` before the first EVP call.
    EVP_MD_CTX* p = EVP_MD_CTX_new();
    ~MdContext() { EVP_MD_CTX_free(p); }
};

struct Sig {
    ECDSA_SIG* p = nullptr;
    ~Sig() { ECDSA_SIG_free(p); }
};

bool privateKey(const KeyPair& key, PKey& out) {
    const std::string der = keyDer(key);
    // d2i functions advance the pointer they are given, so they get this copy and `der` stays the
    // owner of the bytes.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(der.data());
    out.p = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &in, static_cast<long>(der.size()));
    return out.p != nullptr;
}

bool publicKey(const std::string& point, PKey& out) {
    // The prefix below is fixed, lengths included, and fits only a point of exactly 65 bytes.
    if (point.size() != 65) return false;
    // SubjectPublicKeyInfo: id-ecPublicKey on prime256v1, then the point.
    const std::string der =
        std::string("\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce"
                    "\x3d\x03\x01\x07\x03\x42\x00",
                    26) +
        point;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(der.data());
    out.p = d2i_PUBKEY(nullptr, &in, static_cast<long>(der.size()));
    return out.p != nullptr;
}

}  // namespace

bool generateKey(KeyPair& key, std::string& error) {
    PKey pair;
    pair.p = EVP_EC_gen("P-256");
    BIGNUM* secret = nullptr;
    unsigned char point[65];
    unsigned char scalar[32];
    std::size_t length = 0;
    // Each step runs only if the one before succeeded. BN_bn2binpad pads with leading zeros, so a
    // scalar that needs only 31 bytes still fills 32; the last test insists on the uncompressed
    // form of the point.
    const bool ok =
        pair.p && EVP_PKEY_get_bn_param(pair.p, OSSL_PKEY_PARAM_PRIV_KEY, &secret) == 1 &&
        BN_bn2binpad(secret, scalar, sizeof scalar) == 32 &&
        EVP_PKEY_get_octet_string_param(pair.p, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                        &length) == 1 &&
        length == 65 && point[0] == 4;
    // Reached on success and failure alike; a null `secret` is accepted, and the number is wiped
    // before it is freed.
    BN_clear_free(secret);
    if (!ok) {
        error = noCrypto;
        return false;
    }
    key.secret.assign(reinterpret_cast<const char*>(scalar), 32);
    key.point.assign(reinterpret_cast<const char*>(point), 65);
    OPENSSL_cleanse(scalar, sizeof scalar);
    return true;
}

bool signMessage(const KeyPair& key, const std::string& message, std::string& signature,
                 std::string& error) {
    PKey pkey;
    MdContext context;
    std::size_t length = 0;
    // With a null output, EVP_DigestSign only reports the largest size the signature may take;
    // nothing is signed yet.
    if (!privateKey(key, pkey) || !context.p ||
        EVP_DigestSignInit(context.p, nullptr, EVP_sha256(), nullptr, pkey.p) != 1 ||
        EVP_DigestSign(context.p, nullptr, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        error = noCrypto;
        return false;
    }
    std::string der(length, '\0');
    // A DER signature varies in length, so this call lowers `length` to the bytes really written.
    // The parsing below must use `length`, not der.size().
    if (EVP_DigestSign(context.p, reinterpret_cast<unsigned char*>(&der[0]), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        error = "la signature a échoué";
        return false;
    }
    // libcrypto writes DER; the launcher takes r and s, 32 bytes each.
    Sig sig;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(der.data());
    sig.p = d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(length));
    unsigned char rs[64];
    // r and s stay owned by `sig`. Padding matters: a 31-byte r written unpadded would shift s by
    // one byte.
    if (!sig.p || BN_bn2binpad(ECDSA_SIG_get0_r(sig.p), rs, 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.p), rs + 32, 32) != 32) {
        error = "la signature a échoué";
        return false;
    }
    signature.assign(reinterpret_cast<const char*>(rs), 64);
    return true;
}

bool verifyMessage(const std::string& point, const std::string& message,
                   const std::string& signature) {
    PKey pkey;
    MdContext context;
    // The size test comes first because r and s are read below at fixed offsets 0 and 32.
    if (signature.size() != 64 || !publicKey(point, pkey) || !context.p) return false;
    Sig sig;
    sig.p = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()) + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. After a failure they are
    // freed here; after a success `sig` frees them, and doing both would free them twice.
    if (!sig.p || !r || !s || ECDSA_SIG_set0(sig.p, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    // Being null, it makes i2d_ECDSA_SIG allocate the buffer, hence the OPENSSL_free below.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(sig.p, &der);
    // EVP_DigestVerify returns 0 for a wrong signature and may return a negative value on errors,
    // so only an exact 1 counts as valid.
    const bool ok = length > 0 &&
                    EVP_DigestVerifyInit(context.p, nullptr, EVP_sha256(), nullptr, pkey.p) == 1 &&
                    EVP_DigestVerify(context.p, der, static_cast<std::size_t>(length),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size()) == 1;
    OPENSSL_free(der);
    return ok;
}

#endif

std::string signatureFile(const KeyPair& key, const std::string& path, const std::string& bytes,
                          std::uint64_t sequence, std::int64_t expires,
                          const std::string& launcher, std::string& error) {
    update::Signature s;
    s.sequence = sequence;
    s.expires = expires;
    s.key = keyIdOf(key.point);
    s.launcher = launcher;
    std::string raw;
    // The message is built from `s` while its signature field is still empty, so the other fields
    // must be set before this line.
    if (!signMessage(key, update::signedMessage(path, s, bytes), raw, error)) return std::string();
    s.signature = update::toHex(raw);
    return update::writeSignature(s);
}

const update::Crypto& crypto() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const update::Crypto publisher = {sha256Hex, verifyMessage};
    return publisher;
}

bool keyMatches(const KeyPair& key) {
    // The text itself does not matter as long as both calls get the same one: signing needs the
    // secret, verifying sees only the point. A false result can also mean that signing itself
    // failed, since `error` is dropped.
    const std::string probe = "sylvaran key check";
    std::string signature, error;
    return signMessage(key, probe, signature, error) && verifyMessage(key.point, probe, signature);
}

}  // namespace publish
