// SHA-256 through the system's cryptography (BCrypt), for the launcher and the
// Windows build of the publisher. One object serves one computation on one
// thread. A computation that cannot be set up, fed or finished yields an empty
// text, which never equals a digest.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <string>

#include "launcher/transfer/bcrypt_owners.h"

namespace launcher {

class Sha256 {
public:
    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Feeds n bytes; does nothing once the computation has failed.
    void add(const void* data, unsigned long long n);

    // The digest as 64 lowercase hexadecimal characters, or empty on failure.
    // Called once, after the last add.
    std::string hex();

private:
    BcryptProvider provider{BCRYPT_SHA256_ALGORITHM};
    BcryptHash hash;  // after the provider: destroyed first
};

}  // namespace launcher
