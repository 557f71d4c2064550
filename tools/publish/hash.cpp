#include "tools/publish/hash.h"

#include <fstream>
#include <vector>

#include "update/numbers.h"

#ifdef _WIN32
#include "launcher/transfer/sha256.h"
#else
#include <openssl/evp.h>
#endif

namespace publish {

namespace {

// Large pieces keep the per-call cost of the stream and the hash negligible.
const std::size_t pieceSize = 1 << 20;

#ifdef _WIN32

using Sha256 = launcher::Sha256;

#else

// One computation on libcrypto, with the launcher's Sha256 interface: fed with
// add, finished once with hex, which gives the empty text (never a digest)
// when the hash could not be set up, fed or finished.
class Sha256 {
public:
    Sha256() {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        if (!context) return;
        if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context);
            return;
        }
        context_ = context;
    }
    ~Sha256() {
        if (context_) EVP_MD_CTX_free(context_);
    }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, std::size_t n) {
        if (context_ && EVP_DigestUpdate(context_, data, n) != 1) {
            EVP_MD_CTX_free(context_);
            context_ = nullptr;
        }
    }

    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE] = {};
        unsigned int n = 0;
        if (!context_ || EVP_DigestFinal_ex(context_, out, &n) != 1 || n != 32)
            return std::string();
        return update::toHex(std::string_view(reinterpret_cast<const char*>(out), n));
    }

private:
    EVP_MD_CTX* context_ = nullptr;
};

#endif

}  // namespace

std::string sha256Hex(const std::string& bytes) {
    Sha256 sha;
    sha.add(bytes.data(), bytes.size());
    return sha.hex();
}

bool hashFile(const std::filesystem::path& file,
              const std::function<bool(const char*, std::size_t)>& copy,
              const std::function<void(std::uint64_t)>& progress, std::string& digest,
              std::uint64_t& size, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    Sha256 sha;
    std::vector<char> piece(pieceSize);
    size = 0;
    for (;;) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const std::size_t n = static_cast<std::size_t>(in.gcount());
        if (n > 0) {
            sha.add(piece.data(), n);
            if (copy && !copy(piece.data(), n)) {
                error = "impossible d'écrire la copie de " + file.u8string();
                return false;
            }
            size += n;
            if (progress) progress(n);
        }
        if (!in) break;
    }
    if (in.bad() || !in.eof()) {
        error = "impossible de lire " + file.u8string() + " jusqu'au bout";
        return false;
    }
    digest = sha.hex();
    if (digest.empty()) {
        error = "SHA-256 n'est pas disponible sur cette machine";
        return false;
    }
    return true;
}

}  // namespace publish
