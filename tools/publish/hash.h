// SHA-256 of the files the publisher stores, written as the launcher reads
// digests: 64 lowercase hexadecimal characters. OpenSSL's libcrypto computes
// it on Linux; on Windows the launcher's own launcher::Sha256 (BCrypt) does.
// Called from the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace publish {

// The digest of bytes in memory; empty when SHA-256 is not available.
std::string sha256Hex(const std::string& bytes);

// Reads `file` whole, hashing it; when `copy` is given every piece is also
// handed to it, which answers false when it cannot take it. `progress` is
// told the length of each piece read. On success `digest` and `size` describe
// what was read (and written). On failure (the file cannot be opened or read,
// the copy cannot be written, no SHA-256) `error` holds one French sentence
// and the other outputs are unspecified.
bool hashFile(const std::filesystem::path& file,
              const std::function<bool(const char*, std::size_t)>& copy,
              const std::function<void(std::uint64_t)>& progress, std::string& digest,
              std::uint64_t& size, std::string& error);

}  // namespace publish
