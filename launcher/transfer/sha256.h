// SHA-256 through the system's cryptography (BCrypt), for the launcher and the
// Windows build of the publisher. One object serves one computation, on one
// thread at a time. A computation that cannot be set up, fed or finished
// yields an empty text, which never equals a digest.
#pragma once

#include <windows.h>
#include <bcrypt.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// SHA-256 of a stream of bytes computed on a thread of its own, beside the
// caller's reading and writing. The bytes given are copied into one of a few
// fixed buffers (memory constant in the stream's length); the caller waits
// only when all of them wait for the hash. The thread starts once a first
// buffer is full, so a short stream is hashed on the caller's thread and costs
// no thread. One caller thread; the object going (at any point, digest asked
// or not) ends the hashing at once, joins the thread and frees the buffers.
class HashBehind {
public:
    HashBehind() = default;
    ~HashBehind();
    HashBehind(const HashBehind&) = delete;
    HashBehind& operator=(const HashBehind&) = delete;

    // Takes a copy of n bytes.
    void add(const char* data, unsigned long long n);

    // Waits for every byte given to be hashed; the digest as Sha256::hex
    // gives it. Called once, after the last add.
    std::string hex();

private:
    static constexpr std::size_t bufferSize = 256 << 10;
    static constexpr std::size_t bufferCount = 4;

    void handOver();
    void work();

    Sha256 hash_;  // fed by the thread while it runs, by the caller otherwise
    std::vector<char> filling_;  // the caller's
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::vector<char>> queued_, spare_;  // under lock_; queued_ in order
    std::size_t made_ = 0;  // buffers allocated, filling_ included
    bool closing_ = false, stop_ = false;
    std::thread thread_;
};

}  // namespace launcher
