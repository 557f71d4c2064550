// SHA-256 of the files the publisher stores, written as the launcher reads
// digests: 64 lowercase hexadecimal characters. OpenSSL's libcrypto computes
// it on Linux; on Windows the launcher's own launcher::Sha256 (BCrypt) does.
// Called from the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace publish {

// Reads `file` whole, hashing it; when `copy` is not null every byte is also
// written to it. `progress` is told the length of each piece read. On success
// `digest` and `size` describe what was read (and written). On failure (the file
// cannot be opened or read, the copy cannot be written, no SHA-256) `error`
// holds one French sentence and the other outputs are unspecified.
// The digest of bytes in memory; empty when SHA-256 is not available.
std::string sha256Hex(const std::string& bytes);

bool hashFile(const std::filesystem::path& file, std::ostream* copy,
              const std::function<void(std::uint64_t)>& progress, std::string& digest,
              std::uint64_t& size, std::string& error);

}  // namespace publish
