// Signature files in a server folder: the key commands, signing what a
// command writes, re-signing a whole folder, and checking every signature.
// A folder is signed once one of "versions.txt", "server.txt" or
// "launcher.txt" has its ".sig"; then every writing command must sign.
// Called from the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/publish/key_file.h"
#include "tools/publish/store.h"

namespace publish {

// What one command signs with: every file it writes gets the same new
// sequence number, higher than any in the folder, and the same expiry.
struct Signer {
    KeyPair key;
    std::string id;
    std::uint64_t sequence = 0;
    std::int64_t expires = 0;
};

// The key file named by `keyFile`, else by the environment variable
// SYLVARAN_SIGNING_KEY, read into `signer` for signing in `server` for `days`
// days (text, 1 to 3650; empty for 30). No key named: `signer` stays empty,
// which is refused when the folder is already signed. False with one French
// sentence in `error` on any fault.
bool prepareSigner(const std::filesystem::path& server, const std::string& keyFile,
                   const std::string& days, std::optional<Signer>& signer, std::string& error);

// Writes `relative` + ".sig" for the bytes just written to `relative`
// ('/' separated, inside `server`), journalled in `changes`. `launcher` is
// the launcher version for "launcher.txt", else empty.
bool writeSignatureFor(const std::filesystem::path& server, const std::string& relative,
                       const std::string& bytes, const Signer& signer,
                       const std::string& launcher, Changes& changes, std::string& error);

// The version resource of the launcher file, as "a.b.c.d"; false with a
// French sentence when it has none or cannot be read.
bool launcherVersionOf(const std::filesystem::path& file, std::string& version,
                       std::string& error);

// True when the launcher file was built with `signer`'s public key (the
// resource PUBLIC_KEYS holds the build's keys as hexadecimal lines): a
// launcher without it would, once players update to it, check nothing or
// refuse the whole tree. False with a French sentence otherwise.
bool carriesKey(const std::filesystem::path& file, const Signer& signer, std::string& error);

// sylvaran-publish key new --out FILE: writes a new private key (owner-only
// permissions, never over an existing file) and prints the public key.
int newKey(const std::filesystem::path& out);

// sylvaran-publish sign: signs every signable file of the folder again with a
// new sequence and expiry (of the versions it lists: no other is ever fetched),
// under the folder's lock (waiting at most `waitSeconds` for it). Refuses,
// changing nothing, when a file no longer matches its signature by this same key.
int signServer(const std::filesystem::path& server, const std::string& keyFile,
               const std::string& days, unsigned waitSeconds = 60);

// The fault lines of the folder's signatures, for verify: with the keys of
// `publicKeys` (hex points separated by ';') and of the key file named by
// `keyFile` or SYLVARAN_SIGNING_KEY. An unsigned folder checked with no key
// has none. `listed` names the listed versions.
void checkSignatures(const std::filesystem::path& server, const std::string& publicKeys,
                     const std::string& keyFile, const std::vector<std::string>& listed,
                     std::vector<std::string>& faults);

}  // namespace publish
