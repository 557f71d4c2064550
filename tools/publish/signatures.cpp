/*
 * Creates signing keys, signs the files of a server folder and checks the signatures found there.
 * prepareSigner turns the key option and the day count into one Signer, with a single sequence and
 * expiry, and writeSignatureFor then uses it file by file. signServer does this for a whole folder
 * under the lock, and reads and judges each file before it writes the first signature, so that a
 * refusal leaves the folder as it was. checkSignatures writes nothing and collects fault lines
 * instead of stopping at the first. Both walk the folder through signableFiles, which settles what
 * is signable and in which order.
 */
#include "tools/publish/signatures.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "tools/publish/layout.h"
#include "tools/publish/lock.h"
#include "tools/publish/report.h"
#include "tools/publish/signing.h"
#include "update/calendar.h"
#include "update/numbers.h"
#include "update/protocol.h"
#include "update/public_key.h"
#include "update/signature.h"
#include "update/signature_check.h"
#include "update/version.h"
#include "update/version_resource.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// The order counts: signableFiles returns these names in it, after the manifests, and signServer
// writes their signatures in that same order.
const char* const rootFiles[3] = {update::versionsListPath, update::serverFilePath,
                                  update::launcherTextPath};

// `relative` is UTF-8 with '/' separators, the same text that goes into the signature. u8path
// converts it, since a plain narrow string would be read in the local code page on Windows.
fs::path fileOf(const fs::path& server, const std::string& relative) {
    return server / fs::u8path(relative);
}

// symlink_status does not follow links, so a symbolic link is not a file here even when it points
// to one. An absent path or a failed query gives false too, without an exception.
bool isFile(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec));
}

// Binary mode matters on Windows, where text mode would change line ends and stop at a 0x1A byte.
// This has no size limit, unlike the readText calls, and serves for the launcher executable.
bool readAllBytes(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The signable files present, in the order a command writes them: each
// version's manifest and notes, then the three files at the top. `only`, when
// not null, limits the versions to those it names.
std::vector<std::string> signableFiles(const fs::path& server, const std::set<std::string>* only) {
    std::vector<std::string> files;
    // A directory is listed in no fixed order, so the names go through a set, which sorts them
    // byte by byte: "1.10.0.txt" comes before "1.9.0.txt", and for one version the ".md" comes
    // before the ".txt".
    std::set<std::string> names;
    std::error_code ec;
    // A manifests folder that cannot be opened gives the end iterator at once, so only the files
    // at the top are returned.
    for (fs::directory_iterator it(manifestsOf(server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path& file = it->path();
        const std::string extension = file.extension().u8string();
        update::Version version;
        // Only the last extension counts: "1.2.0.txt.sig" has the extension ".sig" and is skipped,
        // so a signature is never signed itself. `only` is compared with the text that
        // parseVersion stored, so its entries must come from the same parser.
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

// Only the three files at the top decide. A signature beside a manifest does not make the folder a
// signed one.
bool isSignedTree(const fs::path& server) {
    for (const char* name : rootFiles)
        if (isFile(server / (std::string(name) + ".sig"))) return true;
    return false;
}

// The highest sequence of the folder's signature files that `key` made and
// that still cover their files (0 for none). Anyone who can write to the tree
// can write a signature file: one that no key signed must not choose the
// numbers, or a planted one near the limit would spend them all.
std::uint64_t highestSequence(const fs::path& server, const KeyPair& key) {
    std::uint64_t highest = 0;
    const std::string id = keyIdOf(key.point);
    for (const std::string& relative : signableFiles(server, nullptr)) {
        // The tests run from cheap to costly: the signed file is read and the signature verified
        // only when its sequence would raise the result and its key id matches. `present` is used
        // twice, first for the ".sig" and then for the signed file. A file that fails a test is
        // passed over and its error dropped. With 5 and 7 by this key and 9 by another, the result
        // is 7.
        std::string text, bytes, error;
        bool present = false;
        update::Signature s;
        if (readText(fileOf(server, relative + ".sig"), update::signatureFileLimit, text, present,
                     error) &&
            present && update::parseSignature(text, s) && s.sequence > highest && s.key == id &&
            readText(fileOf(server, relative), update::manifestLimit, bytes, present, error) &&
            present && update::covers(s, key.point, relative, bytes, crypto()))
            highest = s.sequence;
    }
    return highest;
}

// readText reports a missing file through `present`, not as a failure, so that case needs its own
// sentence here.
bool readKey(const fs::path& file, KeyPair& key, std::string& error) {
    std::string text;
    bool present = false;
    if (!readText(file, 65536, text, present, error)) return false;
    if (!present) {
        error = "impossible de lire la clé " + file.u8string();
        return false;
    }
    if (!readKeyFile(text, file.u8string(), key, error)) return false;
    // A key file holds both halves of the pair, so they can disagree. The key id is taken from the
    // public half, and signatures made with another private half would never verify under that id.
    if (!keyMatches(key)) {
        error = file.u8string() + " : sa clé publique ne correspond pas à sa clé privée";
        return false;
    }
    return true;
}

// The key file of the option, else of the environment; empty for none.
fs::path keyFileNamed(const std::string& option) {
    if (!option.empty()) return fs::u8path(option);
#ifdef _WIN32
    // The wide call keeps characters of the path that the local code page cannot hold. A variable
    // set to nothing counts as not set.
    const wchar_t* value = _wgetenv(L"SYLVARAN_SIGNING_KEY");
    return value && *value ? fs::path(value) : fs::path();
#else
    const char* value = std::getenv("SYLVARAN_SIGNING_KEY");
    return value && *value ? fs::u8path(value) : fs::path();
#endif
}

// An empty text means the option was not given and leaves 30. Otherwise "1" and "3650" are the
// outermost values accepted, and "0" is refused. After a refusal `days` still holds 30, so callers
// must go by the result.
bool parseDays(const std::string& text, std::int64_t& days, std::string& error) {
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

// Joins the two ways to fail, a read error and an absent file, into one false with a sentence in
// `error`. A signable file that vanished since the folder was listed ends up here.
bool readSigned(const fs::path& server, const std::string& relative, std::string& bytes,
                std::string& error) {
    bool present = false;
    if (!readText(fileOf(server, relative), update::manifestLimit, bytes, present, error)) return false;
    if (!present) error = "impossible de lire " + fileOf(server, relative).u8string();
    return present;
}

}  // namespace

// True does not mean that there is a signer: with no key named and an unsigned folder, the command
// goes on and `signer` is empty. Callers must test it before use. The day count is parsed first,
// so a wrong one is refused even when nothing would be signed.
bool prepareSigner(const fs::path& server, const std::string& keyOption, const std::string& days,
                   std::optional<Signer>& signer, std::string& error) {
    signer.reset();
    std::int64_t count = 0;
    if (!parseDays(days, count, error)) return false;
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
    // 30 days add 30 × 86400 = 2592000 seconds; the longest term, 3650 days, adds 315360000.
    s.expires = now + count * 86400;
    // Above every number this key signed in the folder, and above the clock,
    // so that a folder rebuilt from nothing (or signed by a new key) still
    // signs above what launchers accepted.
    s.sequence = highestSequence(server, s.key) + 1;
    // If the highest sequence is 41, then 42 is far below the clock and the current time in
    // seconds is used. If the highest is already ahead of the clock, that number plus one stays.
    if (s.sequence < static_cast<std::uint64_t>(now)) s.sequence = static_cast<std::uint64_t>(now);
    signer = s;
    return true;
}

// `bytes` must be the exact content of `relative`, as the signature is made from them and the file
// is not read again. An empty text from signatureFile stands for failure, and then no ".sig" is
// written.
bool writeSignatureFor(const fs::path& server, const std::string& relative,
                       const std::string& bytes, const Signer& signer, const std::string& launcher,
                       Changes& changes, std::string& error) {
    const std::string text =
        signatureFile(signer.key, relative, bytes, signer.sequence, signer.expires, launcher, error);
    return !text.empty() && writeFile(fileOf(server, relative + ".sig"), text, changes, error);
}

// Scans the bytes of the executable for its version resource instead of asking the system, so it
// also works where Windows is not the host.
bool launcherVersionOf(const fs::path& file, std::string& version, std::string& error) {
    std::string bytes;
    update::LauncherVersion v;
    if (!readAllBytes(file, bytes)) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    if (!update::launcherVersionIn(bytes, v)) {
        error = file.u8string() +
                " n'a pas de ressource de version : un lanceur signé doit en avoir une, les "
                "lanceurs installés refusent une version plus ancienne que la leur";
        return false;
    }
    version = update::launcherVersionText(v);
    return true;
}

// Looks for the hexadecimal text of the public key anywhere in the file's bytes. The match is
// exact, so the build must hold the key spelled just as publicKeyText writes it.
bool carriesKey(const fs::path& file, const Signer& signer, std::string& error) {
    std::string bytes;
    if (!readAllBytes(file, bytes)) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    if (bytes.find(update::publicKeyText(signer.key.point)) != std::string::npos) return true;
    error = file.u8string() + " n'a pas été compilé avec la clé publique " + signer.id +
            " (réglage SYLVARAN_PUBLIC_KEYS) : les lanceurs qui se mettraient à jour ne "
            "vérifieraient plus rien, ou refuseraient ce dossier";
    return false;
}

int newKey(const fs::path& out) {
    KeyPair key;
    std::string error;
    if (!generateKey(key, error)) return fail(error);
    const std::string text = writeKeyFile(key);
    // Only the text to be written is needed from here on. The public point is kept, as it is
    // printed at the end.
    key.secret.assign(key.secret.size(), '\0');
    bool written = false;
    bool existed = false;
#ifdef _WIN32
    // Only the file's owner may open it.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                             &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    // CREATE_NEW makes the test for an existing file and the creation one step, so no other
    // process can slip a file in between. Share mode 0 keeps others from opening it until it is
    // closed.
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error code has to be read before the next system call can replace it.
    existed = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
                  done == text.size();
        // The flush stands first in the expression so that it runs whatever the write gave. A key
        // counts as written only once both succeeded.
        written = FlushFileBuffers(file) && written;
        CloseHandle(file);
        if (!written) DeleteFileW(out.c_str());
    }
    if (descriptor) LocalFree(descriptor);
#else
    // O_EXCL refuses an existing path, as CREATE_NEW does above, and mode 0600 applies from
    // creation, so the key is at no moment readable by others.
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    existed = file < 0 && errno == EEXIST;
    if (file >= 0) {
        written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        written = fsync(file) == 0 && written;
        written = close(file) == 0 && written;
        // Reached only when this call created the file, so the cleanup cannot delete a key that
        // was there before.
        if (!written) unlink(out.c_str());
    }
#endif
    if (existed)
        return fail(out.u8string() + " existe déjà : une clé n'est jamais écrasée");
    if (!written) return fail("impossible d'écrire la clé dans " + out.u8string());
    // Only the public key goes to standard output, so that it can be redirected or piped. The
    // explanation goes to standard error.
    std::cout << update::publicKeyText(key.point) << std::endl;
    std::cerr << "Clé privée écrite dans " << out.u8string()
              << " (lisible par vous seul) : gardez-la hors ligne. La ligne ci-dessus est la clé "
                 "publique, à donner au lanceur (SYLVARAN_PUBLIC_KEYS)."
              << std::endl;
    return 0;
}

int signServer(const fs::path& server, const std::string& keyFile, const std::string& days,
               unsigned waitSeconds) {
    std::error_code ec;
    if (!fs::is_directory(server, ec)) return fail(server.u8string() + " n'est pas un dossier");
    // Tested before the lock so that nobody waits for nothing. It also ensures that `signer` is
    // filled below, since prepareSigner leaves it empty only when no key is named.
    if (keyFileNamed(keyFile).empty())
        return fail("il manque la clé : --key FICHIER (ou SYLVARAN_SIGNING_KEY)");
    // One writing command at a time: the sequence is taken under the lock.
    ServerLock lock;
    std::optional<Signer> signer;
    std::string error;
    if (!lock.take(server, waitSeconds, error) ||
        !prepareSigner(server, keyFile, days, signer, error))
        return fail(error);
    if (!isFile(versionsListOf(server)))
        return fail(server.u8string() + " n'a pas de versions.txt : ce n'est pas un dossier serveur");
    // Only the listed versions: a launcher fetches no other manifest, and a
    // file planted for a version not listed yet, once signed, could be served
    // in place of the studio's own when that version is published.
    std::string listText;
    std::vector<update::Version> list;
    if (!readSigned(server, update::versionsListPath, listText, error)) return fail(error);
    if (!update::parseVersions(listText, list))
        return fail(std::string(update::versionsListPath) +
                    " est illisible pour le lanceur : sign ne signe rien tant qu'il ne se lit pas");
    std::set<std::string> listed;
    for (const update::Version& v : list) listed.insert(v.text);

    // One file waiting for its signature. The bytes are read once and kept, so what gets signed is
    // exactly what was checked, even if the file changes on disk meanwhile.
    struct Pending {
        std::string relative, bytes, launcher;
    };
    std::vector<Pending> pending;
    for (const std::string& relative : signableFiles(server, &listed)) {
        Pending p{relative, std::string(), std::string()};
        if (!readSigned(server, relative, p.bytes, error)) return fail(error);
        // A file that its own signature by this key no longer covers was
        // changed by someone else: signing it again would bless that change.
        std::string text;
        bool present = false;
        update::Signature old;
        // A refusal needs all of this at once: a readable signature, made by this same key, that
        // no longer fits the bytes. A new file has no signature yet, and one signed by a previous
        // key has another id, so both go on to be signed.
        if (readText(fileOf(server, relative + ".sig"), update::signatureFileLimit, text, present,
                     error) &&
            present && update::parseSignature(text, old) && old.key == signer->id &&
            !update::covers(old, signer->key.point, relative, p.bytes, crypto()))
            return fail(relative + " a changé depuis sa dernière signature : vérifiez-le, puis "
                                   "supprimez " + relative + ".sig pour le signer à nouveau");
        // The launcher's version is read in this first pass, so an executable without one stops
        // the command before anything is written.
        if (relative == update::launcherTextPath &&
            !launcherVersionOf(launcherFileOf(server), p.launcher, error))
            return fail(error);
        pending.push_back(p);
    }
    // Each ".sig" written is noted in `changes`. If one fails, undo takes back those before it, so
    // that the folder is not left with two sequences mixed.
    Changes changes;
    for (const Pending& p : pending)
        if (!writeSignatureFor(server, p.relative, p.bytes, *signer, p.launcher, changes, error)) {
            undo(changes);
            return fail(error);
        }
    if (jsonOutput()) {
        JsonArray signedFiles;
        for (const Pending& p : pending) signedFiles.add(p.relative);
        return finishJson(true, JsonObject()
                                    .add("signed", signedFiles)
                                    .add("sequence", signer->sequence)
                                    .add("key", signer->id)
                                    .add("expires", update::expiryText(signer->expires)));
    }
    std::cout << counted(pending.size(), "fichier signé", "fichiers signés") << " (séquence "
              << signer->sequence << ", clé " << signer->id << "), valables jusqu'au "
              << update::expiryText(signer->expires) << "." << std::endl;
    return 0;
}

// Goes through the keys first, then the files. A key that cannot be read becomes a fault and the
// check goes on with the others.
void checkSignatures(const fs::path& server, const std::string& publicKeys,
                     const std::string& keyFile, const std::vector<std::string>& listed,
                     std::vector<std::string>& faults) {
    std::vector<std::string> keys;
    for (const std::string& word : update::keyWords(publicKeys)) {
        std::string point;
        if (update::parsePublicKey(word, point))
            keys.push_back(point);
        else
            faults.push_back("--public-keys : « " + word +
                             " » n'est pas une clé publique (130 chiffres hexadécimaux)");
    }
    const fs::path file = keyFileNamed(keyFile);
    if (!file.empty()) {
        KeyPair key;
        std::string error;
        if (readKey(file, key, error))
            keys.push_back(key.point);
        else
            faults.push_back(error);
    }
    // Without a usable key an unsigned folder ends here. A signed one gets a fault saying so and
    // still has its signatures checked for presence, form, expiry and launcher version, only not
    // against a key.
    if (keys.empty() && !isSignedTree(server)) return;
    if (keys.empty())
        faults.push_back("les signatures ne sont pas vérifiées : donnez les clés publiques "
                         "(--public-keys) ou la clé (--key)");

    const std::set<std::string> only(listed.begin(), listed.end());
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const std::string& relative : signableFiles(server, &only)) {
        const std::string name = relative + ".sig";
        std::string bytes, text, error;
        bool present = false;
        update::Signature s;
        // The second read is skipped when the first fails, so `error` holds the sentence of the
        // one that failed.
        if (!readSigned(server, relative, bytes, error) ||
            !readText(fileOf(server, name), update::signatureFileLimit, text, present, error)) {
            faults.push_back(error);
            continue;
        }
        if (!present) {
            faults.push_back(name + " : absent, le lanceur refusera " + relative);
            continue;
        }
        if (!update::parseSignature(text, s)) {
            faults.push_back(name + " : illisible pour le lanceur");
            continue;
        }
        // A signature that expires at this very second already counts as expired. The check goes
        // on, so one file can get several faults.
        if (s.expires <= now)
            faults.push_back(name + " : expirée depuis le " + update::expiryText(s.expires) +
                             " (sylvaran-publish sign la renouvelle)");
        if (!keys.empty()) {
            // `known` says that a given key has the signature's id, `good` that one of those keys
            // verifies it. Keeping them apart tells a key missing from the options from a file
            // that was changed. The same key given twice, by both options, does no harm.
            bool known = false, good = false;
            for (const std::string& key : keys)
                if (keyIdOf(key) == s.key) {
                    known = true;
                    good = good || update::covers(s, key, relative, bytes, crypto());
                }
            if (!known)
                faults.push_back(name + " : signée par la clé " + s.key + ", qui n'est pas donnée");
            else if (!good)
                faults.push_back(name + " : ne correspond pas à " + relative +
                                 " (modifié après sa signature, ou signature d'un autre fichier)");
        }
        // Only the signature of "launcher.txt" carries a launcher version. It must equal the one
        // in the executable, so replacing the executable without signing again shows up here.
        if (relative == update::launcherTextPath) {
            std::string version;
            if (s.launcher.empty())
                faults.push_back(name + " : ne porte pas la version du lanceur");
            else if (launcherVersionOf(launcherFileOf(server), version, error) && version != s.launcher)
                faults.push_back(name + " : annonce le lanceur " + s.launcher +
                                 ", sylvaran-launcher.exe est en version " + version);
        }
    }
}

}  // namespace publish
