// Signature files: the ".sig" text beside each signed file of the server
// tree and the message its signature covers. Pure functions over byte
// strings: no state, no platform calls, no exception or out-of-range read for
// any input. The cryptography itself (ECDSA on P-256 with SHA-256) is the
// caller's (signature_check.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace update {

// One signature file, as read or to be written:
//   sylvaran-signature 1
//   sequence 42
//   expires 2027-01-30T12:00:00Z  (a UTC time, calendar.h)
//   key 3f2a9c0d1e4b5a67
//   launcher 1.2.0.0            (only beside "launcher.txt", launcher_version.h)
//   signature <128 lowercase hexadecimal digits: r then s, 32 bytes each>
// Every line ends with LF (the last may lack it; one CR before each LF is
// dropped), in this order, nothing else.
struct Signature {
    std::uint64_t sequence = 0;  // 1 to 999,999,999,999,999,999
    std::int64_t expires = 0;    // seconds since 1970-01-01 00:00:00 UTC
    std::string key;             // the key's identifier: 16 lowercase hex digits
    std::string launcher;        // a launcher version "a.b.c.d", or empty
    std::string signature;       // 128 lowercase hex digits
};

// The longest signature file accepted: far more than a valid one needs.
constexpr std::size_t signatureFileLimit = 1024;

// True when `text` is a complete, well-formed signature file; `out` then
// holds it. On false `out` must be discarded.
bool parseSignature(const std::string& text, Signature& out);

// The canonical text of `s`; what parseSignature accepted it writes back
// byte for byte (line ends aside).
std::string writeSignature(const Signature& s);

// The bytes that are hashed and signed: a header naming the file's relative
// path ('/' separated, as requested from the server) and every field of the
// signature file but the signature itself, then the file's exact bytes.
// Another path, sequence, expiry, key or launcher version gives another
// message.
std::string signedMessage(const std::string& path, const Signature& s, const std::string& bytes);

}  // namespace update
