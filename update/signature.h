// Signature files: the ".sig" text beside each signed file of the server
// tree, the message its signature covers, and the launcher version carried
// in the version resource of an executable. Pure functions over byte
// strings: no state, no platform calls, no exception or out-of-range read for
// any input. The cryptography itself (ECDSA on P-256 with SHA-256) is the
// caller's.
#pragma once

#include <cstdint>
#include <string>

namespace update {

// One signature file, as read or to be written:
//   sylvaran-signature 1
//   sequence 42
//   expires 2027-01-30T12:00:00Z
//   key 3f2a9c0d1e4b5a67
//   launcher 1.2.0.0            (only beside "launcher.txt")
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

// An expiry written "YYYY-MM-DDTHH:MM:SSZ" (UTC), from 1970 to 9999.
bool parseExpiry(const std::string& text, std::int64_t& seconds);
std::string expiryText(std::int64_t seconds);

// True for exactly n lowercase hexadecimal digits.
bool isLowerHex(const std::string& text, std::size_t n);

// The bytes written by lowercase (or uppercase) hex digits; false for an odd
// length or another character.
bool fromHex(const std::string& text, std::string& bytes);
std::string toHex(const std::string& bytes);

// A launcher version: four numbers of 0 to 65535, as in a version resource.
struct LauncherVersion {
    std::uint16_t parts[4] = {0, 0, 0, 0};
};

// "a.b.c.d", each 1 to 5 digits without a leading zero (but "0"), at most 65535.
bool parseLauncherVersion(const std::string& text, LauncherVersion& out);
std::string launcherVersionText(const LauncherVersion& v);

// True when a is older than b (compared part by part, first to last).
bool olderThan(const LauncherVersion& a, const LauncherVersion& b);

// The file version of an executable's version resource: the fixed block that
// follows the first "VS_VERSION_INFO" key found in the bytes. False when
// there is none.
bool launcherVersionIn(const std::string& exe, LauncherVersion& out);

}  // namespace update
