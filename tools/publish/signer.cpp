/*
 * Chooses the files of a server folder that can be signed and prepares what signs them. A command
 * calls prepareSigner once, which finds and reads the key, then fixes one expiry and one sequence
 * above those this key already used in the folder. It then calls writeSignatureFor for each file
 * with that same Signer. The helpers that list, locate and read signable files sit outside the
 * unnamed namespace, and the search for the highest sequence is built on them.
 */
#include "tools/publish/signer.h"

#include <cstdlib>
#include <ctime>
#include <system_error>

#include "tools/publish/layout.h"
#include "tools/publish/signing.h"
#include "update/numbers.h"
#include "update/protocol.h"
#include "update/signature.h"
#include "update/signature_check.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Used both to list the files at the top, in this order, and to tell from their ".sig" whether the
// folder is signed.
const char* const rootFiles[3] = {update::versionsListPath, update::serverFilePath,
                                  update::launcherTextPath};

// A symbolic link is judged as itself and not by its target, so it never counts as a file.
bool isFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec));
}

// The highest sequence of the folder's signature files that `key` made and
// that still cover their files (0 for none). Anyone who can write to the tree
// can write a signature file: one that no key signed must not choose the
// numbers, or a planted one near the limit would spend them all.
std::uint64_t highestSequence(const fs::path& server, const KeyPair& key) {
    std::uint64_t highest = 0;
    const std::string id = keyIdOf(key.point);
    for (const std::string& relative : signableFiles(server, nullptr)) {
        // The signature check comes last because it is the costliest: it runs only for a signature
        // with this key's id and a sequence above the best so far. Files that cannot be read are
        // passed over.
        std::string text, bytes, error;
        bool present = false;
        update::Signature s;
        if (readText(signedFileOf(server, relative + ".sig"), update::signatureFileLimit, text, present,
                     error) &&
            present && update::parseSignature(text, s) && s.sequence > highest && s.key == id &&
            readText(signedFileOf(server, relative), update::manifestLimit, bytes, present, error) &&
            present && update::covers(s, key.point, relative, bytes, crypto()))
            highest = s.sequence;
    }
    return highest;
}


}  // namespace

// An empty text gives 30 days, and "3651" or "0" is refused. On refusal `days` is left at 30, so
// only the result tells the two cases apart.
bool parseSigningDays(const std::string& text, std::int64_t& days, std::string& error) {
    days = 30;
    if (text.empty()) return true;
    std::uint64_t read = 0;
    if (!update::parseDecimal(text, 4, read) || read < 1 || read > 3650) {
        error = "--days « " + text + " » doit être un nombre de jours de 1 à 3650";
        return false;
    }
    days = static_cast<std::int64_t>(read);
    return true;
}

// Takes UTF-8 with '/' separators and adds no check of its own that the result stays inside
// `server`; the names come from signableFiles or the caller.
fs::path signedFileOf(const fs::path& server, const std::string& relative) {
    return server / fs::u8path(relative);
}

std::vector<std::string> signableFiles(const fs::path& server, const std::set<std::string>* only) {
    std::vector<std::string> files;
    // The set gives a stable, sorted order whatever order the directory is listed in. Names that
    // do not parse as a version, and ".sig" files, are left out.
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(manifestsOf(server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path& file = it->path();
        const std::string extension = file.extension().u8string();
        update::Version version;
        if ((extension != ".txt" && extension != ".md") ||
            !update::parseVersion(file.stem().u8string(), version) ||
            (only && !only->count(version.text)) || !isFile(file))
            continue;
        names.insert(std::string(update::manifestsFolder) + "/" + file.filename().u8string());
    }
    files.assign(names.begin(), names.end());
    for (const char* name : rootFiles)
        if (isFile(server / name)) files.push_back(name);
    return files;
}

bool isSignedTree(const fs::path& server) {
    for (const char* name : rootFiles)
        if (isFile(server / (std::string(name) + ".sig"))) return true;
    return false;
}

// Three stages can fail, each with its sentence in `error`: reading the file, parsing it, and
// matching its public half with its private half. `key` may be partly filled after a failure.
bool readKey(const fs::path& file, KeyPair& key, std::string& error) {
    std::string text;
    bool present = false;
    if (!readText(file, 65536, text, present, error)) return false;
    if (!present) {
        error = "impossible de lire la clé " + file.u8string();
        return false;
    }
    if (!readKeyFile(text, file.u8string(), key, error)) return false;
    if (!keyMatches(key)) {
        error = file.u8string() + " : sa clé publique ne correspond pas à sa clé privée";
        return false;
    }
    return true;
}

fs::path keyFileNamed(const std::string& option) {
    if (!option.empty()) return fs::u8path(option);
#ifdef _WIN32
    // An empty value is treated like an unset one, so the caller sees an empty path and takes it
    // as no key named.
    const wchar_t* value = _wgetenv(L"SYLVARAN_SIGNING_KEY");
    return value && *value ? fs::path(value) : fs::path();
#else
    const char* value = std::getenv("SYLVARAN_SIGNING_KEY");
    return value && *value ? fs::u8path(value) : fs::path();
#endif
}

// False covers both a failed read and an absent file, so callers need not look at `present`
// themselves.
bool readSignable(const fs::path& server, const std::string& relative, std::string& bytes,
                std::string& error) {
    bool present = false;
    if (!readText(signedFileOf(server, relative), update::manifestLimit, bytes, present, error)) return false;
    if (!present) error = "impossible de lire " + signedFileOf(server, relative).u8string();
    return present;
}

// `signer` is emptied first and filled only at the very end, so a failure never leaves a half-made
// one. True with an empty `signer` means an unsigned folder and no key: write without signing.
bool prepareSigner(const fs::path& server, const std::string& keyOption, const std::string& days,
                   std::optional<Signer>& signer, std::string& error) {
    signer.reset();
    std::int64_t count = 0;
    if (!parseSigningDays(days, count, error)) return false;
    const fs::path file = keyFileNamed(keyOption);
    if (file.empty()) {
        if (!isSignedTree(server)) return true;
        error = "le dossier serveur " + server.u8string() +
                " est signé : donnez la clé avec --key FICHIER (ou SYLVARAN_SIGNING_KEY), un "
                "fichier non signé y serait refusé par les lanceurs";
        return false;
    }
    Signer s;
    if (!readKey(file, s.key, error)) return false;
    s.id = keyIdOf(s.key.point);
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    s.expires = now + count * 86400;
    // Above every number this key signed in the folder, and above the clock,
    // so that a folder rebuilt from nothing (or signed by a new key) still
    // signs above what launchers accepted.
    s.sequence = highestSequence(server, s.key) + 1;
    // The larger of the two numbers wins: 42 gives way to the clock's seconds, while a sequence
    // already ahead of the clock is kept.
    if (s.sequence < static_cast<std::uint64_t>(now)) s.sequence = static_cast<std::uint64_t>(now);
    signer = s;
    return true;
}

bool writeSignatureFor(const fs::path& server, const std::string& relative,
                       const std::string& bytes, const Signer& signer, const std::string& launcher,
                       Changes& changes, std::string& error) {
    const std::string text =
        signatureFile(signer.key, relative, bytes, signer.sequence, signer.expires, launcher, error);
    // The signature is written only if signatureFile returned a text; an empty one is its sign of
    // failure. Passing `changes` lets the caller undo this file with the rest of its command.
    return !text.empty() && writeFile(signedFileOf(server, relative + ".sig"), text, changes, error);
}

}  // namespace publish
