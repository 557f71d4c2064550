// What the commands sign with, and which files of a server folder are signed.
// A folder is signed once one of "versions.txt", "server.txt" or
// "launcher.txt" has its ".sig"; then every writing command must sign.
// Called from the main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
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

// How long signatures last: `text` days, 1 to 3650, or 30 when empty. False
// with a French sentence naming the option otherwise.
bool parseSigningDays(const std::string& text, std::int64_t& days, std::string& error);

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

// The key file of the option, else of SYLVARAN_SIGNING_KEY; empty for none.
std::filesystem::path keyFileNamed(const std::string& option);

// Reads a private key file and checks that its halves match; false with a
// French sentence otherwise.
bool readKey(const std::filesystem::path& file, KeyPair& key, std::string& error);

// True when one of the three files at the top has its signature.
bool isSignedTree(const std::filesystem::path& server);

// The signable files present, in the order a command writes them: each
// version's manifest and notes, then the three files at the top. `only`, when
// not null, limits the versions to those it names.
std::vector<std::string> signableFiles(const std::filesystem::path& server,
                                       const std::set<std::string>* only);

// A signable file or its signature, `relative` kept as given ('/' separated,
// as in the signed message).
std::filesystem::path signedFileOf(const std::filesystem::path& server, const std::string& relative);

// Reads a signable file whole (at most a manifest's limit); false with a
// French sentence when it is absent or cannot be read.
bool readSignable(const std::filesystem::path& server, const std::string& relative,
                  std::string& bytes, std::string& error);

}  // namespace publish
