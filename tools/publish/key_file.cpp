#include "tools/publish/key_file.h"

#include "tools/publish/signing.h"

namespace publish {

namespace {

const std::string curveOid("\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07", 10);     // prime256v1
const std::string ecKeyOid("\x06\x07\x2a\x86\x48\xce\x3d\x02\x01", 9);          // id-ecPublicKey
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string tlv(unsigned char tag, const std::string& value) {
    std::string out(1, static_cast<char>(tag));
    if (value.size() < 128) {
        out += static_cast<char>(value.size());
    } else {
        out += '\x81';
        out += static_cast<char>(value.size());
    }
    return out + value;
}

// One DER element read from `der` at `at`: its tag and value.
bool element(const std::string& der, std::size_t& at, unsigned char& tag, std::string& value) {
    if (at > der.size() || der.size() - at < 2) return false;
    tag = static_cast<unsigned char>(der[at]);
    std::size_t length = static_cast<unsigned char>(der[at + 1]);
    at += 2;
    if (length & 0x80) {
        const std::size_t bytes = length & 0x7F;
        if (bytes == 0 || bytes > 2 || der.size() - at < bytes) return false;
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            length = length * 256 + static_cast<unsigned char>(der[at++]);
    }
    if (der.size() - at < length) return false;
    value = der.substr(at, length);
    at += length;
    return true;
}

// SEC 1 ECPrivateKey: version 1, the scalar, then optionally the curve [0]
// and the public key [1], which must be there.
bool readEcPrivateKey(const std::string& der, KeyPair& key) {
    std::size_t at = 0;
    unsigned char tag;
    std::string body, value;
    if (!element(der, at, tag, body) || tag != 0x30) return false;
    at = 0;
    if (!element(body, at, tag, value) || tag != 0x02 || value != std::string("\x01", 1))
        return false;
    if (!element(body, at, tag, value) || tag != 0x04 || value.empty() || value.size() > 32)
        return false;
    key.secret = std::string(32 - value.size(), '\0') + value;
    key.point.clear();
    while (at < body.size()) {
        if (!element(body, at, tag, value)) return false;
        if (tag == 0xA0 && value != curveOid) return false;
        if (tag == 0xA1) {
            std::size_t in = 0;
            unsigned char bitTag;
            std::string bits;
            if (!element(value, in, bitTag, bits) || bitTag != 0x03 || bits.size() != 66 ||
                bits[0] != '\0' || bits[1] != '\x04')
                return false;
            key.point = bits.substr(1);
        }
    }
    return key.point.size() == 65;
}

// PKCS #8 PrivateKeyInfo around an ECPrivateKey on P-256.
bool readPkcs8(const std::string& der, KeyPair& key) {
    std::size_t at = 0;
    unsigned char tag;
    std::string body, value;
    if (!element(der, at, tag, body) || tag != 0x30) return false;
    at = 0;
    if (!element(body, at, tag, value) || tag != 0x02 || value != std::string("\x00", 1))
        return false;
    if (!element(body, at, tag, value) || tag != 0x30 || value != ecKeyOid + curveOid) return false;
    if (!element(body, at, tag, value) || tag != 0x04) return false;
    return readEcPrivateKey(value, key);
}

bool fromBase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    unsigned value = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
        if (c == '=') {
            padding = true;
            continue;
        }
        const char* found = c ? std::char_traits<char>::find(alphabet, 64, c) : nullptr;
        if (!found || padding) return false;
        value = (value << 6) | static_cast<unsigned>(found - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return true;
}

std::string toBase64(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// The base64 between a BEGIN and an END line of `label`; false without them.
bool pemBody(const std::string& text, const std::string& label, std::string& body) {
    const std::string begin = "-----BEGIN " + label + "-----";
    const std::string end = "-----END " + label + "-----";
    const std::size_t from = text.find(begin);
    if (from == std::string::npos) return false;
    const std::size_t to = text.find(end, from);
    if (to == std::string::npos) return false;
    body = text.substr(from + begin.size(), to - from - begin.size());
    return true;
}

}  // namespace

std::string keyDer(const KeyPair& key) {
    return tlv(0x30, std::string("\x02\x01\x01", 3) + tlv(0x04, key.secret) + tlv(0xA0, curveOid) +
                         tlv(0xA1, tlv(0x03, std::string(1, '\0') + key.point)));
}

std::string writeKeyFile(const KeyPair& key) {
    const std::string base64 = toBase64(keyDer(key));
    std::string text = "-----BEGIN EC PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < base64.size(); i += 64) text += base64.substr(i, 64) + "\n";
    return text + "-----END EC PRIVATE KEY-----\n";
}

bool readKeyFile(const std::string& text, const std::string& name, KeyPair& key,
                 std::string& error) {
    std::string body, der;
    bool ok = false;
    if (pemBody(text, "EC PRIVATE KEY", body))
        ok = fromBase64(body, der) && readEcPrivateKey(der, key);
    else if (pemBody(text, "PRIVATE KEY", body))
        ok = fromBase64(body, der) && readPkcs8(der, key);
    else if (text.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos) {
        error = name + " est une clé chiffrée : sylvaran-publish lit les clés sans mot de passe "
                       "(gardez le fichier hors ligne)";
        return false;
    }
    if (!ok)
        error = name + " n'est pas une clé privée P-256 au format PEM (celle de « sylvaran-publish "
                       "key new »)";
    return ok;
}

std::string keyIdOf(const std::string& point) { return update::keyIdOf(point, crypto()); }

}  // namespace publish
