/*
 * Checks the signatures of a server folder and reports what it finds as faults, without changing
 * any file. Each signable file of the listed versions goes through the same path: the file and its
 * signature are read, the expiry is recorded, then the date, the signing key and the launcher
 * version are compared. A fault on one file does not stop the others. The expiry listing reuses
 * the reading step alone, and expiryWords puts a date into words for people.
 */
#include "tools/publish/signature_check.h"

#include <ctime>
#include <set>

#include "tools/publish/key_file.h"
#include "tools/publish/launcher_exe.h"
#include "tools/publish/layout.h"
#include "tools/publish/signer.h"
#include "tools/publish/signing.h"
#include "tools/publish/store.h"
#include "tools/publish/wording.h"
#include "update/protocol.h"
#include "update/calendar.h"
#include "update/public_key.h"
#include "update/signature.h"
#include "update/signature_check.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// The public points to check with: those of `publicKeys`, then that of the key
// file. A word that is not a key, or a key file that cannot be read, is a fault.
std::vector<std::string> keysToCheckWith(const std::string& publicKeys, const std::string& keyFile,
                                         Faults& faults) {
    std::vector<std::string> keys;
    // A bad word is reported and skipped, so the remaining keys still serve.
    for (const std::string& word : update::keyWords(publicKeys)) {
        std::string point;
        if (update::parsePublicKey(word, point))
            keys.push_back(point);
        else
            faults.push_back(Fault{"bad-key", "",
                                   "--public-keys : « " + word +
                                       " » n'est pas une clé publique (130 chiffres hexadécimaux)"});
    }
    // An empty path means that no key file was named, which is not a fault.
    const fs::path file = keyFileNamed(keyFile);
    if (!file.empty()) {
        KeyPair key;
        std::string error;
        if (readKey(file, key, error))
            keys.push_back(key.point);
        else
            faults.push_back(Fault{"bad-key", "", error});
    }
    return keys;
}

// Whether one of `keys` made the signature `s` of `bytes` served as `relative`.
void checkSigner(const std::vector<std::string>& keys, const std::string& relative,
                 const update::Signature& s, const std::string& bytes,
                 Faults& faults) {
    const std::string name = relative + ".sig";
    // Two flags keep two cases apart: no given key has the id in the signature, or one has it but
    // the signature does not cover these bytes under this name. Once a key has matched, `good ||`
    // spares further verification.
    bool known = false, good = false;
    for (const std::string& key : keys)
        if (keyIdOf(key) == s.key) {
            known = true;
            good = good || update::covers(s, key, relative, bytes, crypto());
        }
    if (!known)
        addFault(faults, "unknown-key", name, "signée par la clé " + s.key + ", qui n'est pas donnée");
    else if (!good)
        addFault(faults, "signature-mismatch", name,
                 "ne correspond pas à " + relative +
                     " (modifié après sa signature, ou signature d'un autre fichier)");
}

// The launcher version that "launcher.txt.sig" carries, against the file's own.
void checkLauncherVersion(const fs::path& server, const update::Signature& s,
                          Faults& faults) {
    const std::string name = std::string(update::launcherTextPath) + ".sig";
    std::string version, error;
    // An empty version is reported by itself, without reading the executable, since there is
    // nothing to compare it with.
    if (s.launcher.empty())
        addFault(faults, "no-launcher-version", name, "ne porte pas la version du lanceur");
    else if (launcherVersionOf(launcherFileOf(server), version, error) && version != s.launcher)
        addFault(faults, "launcher-version", name,
                 "annonce le lanceur " + s.launcher + ", sylvaran-launcher.exe est en version " +
                     version);
}

// Reads the signature of one signable file; false, with the fault, when it
// cannot be read or the launcher could not read it.
bool readSignatureOf(const fs::path& server, const std::string& relative, std::string& bytes,
                     update::Signature& s, Faults& faults) {
    const std::string name = relative + ".sig";
    std::string text, error;
    bool present = false;
    // The signed file is read before its signature, so a fault here carries the file's own name,
    // and those below the name ending in ".sig".
    if (!readSignable(server, relative, bytes, error)) {
        faults.push_back(Fault{"unreadable", relative, error});
        return false;
    }
    if (!readText(signedFileOf(server, name), update::signatureFileLimit, text, present, error)) {
        faults.push_back(Fault{"unreadable", name, error});
        return false;
    }
    // Absence comes back as a successful read with `present` false, which is why it has its own
    // fault instead of "unreadable".
    if (!present) {
        addFault(faults, "missing", name, "absent, le lanceur refusera " + relative);
        return false;
    }
    if (!update::parseSignature(text, s)) {
        addFault(faults, "malformed", name, "illisible pour le lanceur");
        return false;
    }
    return true;
}

// The faults of one signable file's signature, as the launcher would judge it at `now`.
void checkSignatureOf(const fs::path& server, const std::string& relative,
                      const std::vector<std::string>& keys, std::int64_t now, Faults& faults,
                      std::vector<SignatureExpiry>& expiries) {
    std::string bytes;
    update::Signature s;
    if (!readSignatureOf(server, relative, bytes, s, faults)) return;
    // Recorded before the checks below, so a signature that is expired or by an unknown key still
    // appears in the list of dates.
    expiries.push_back(SignatureExpiry{relative, s.expires});
    // The expiry second itself is already too late: with `expires` at 1000, a check at 999 passes
    // and one at 1000 gives the fault.
    if (s.expires <= now)
        addFault(faults, "expired", relative + ".sig",
                 "expirée depuis le " + update::expiryText(s.expires) +
                     " (sylvaran-publish sign la renouvelle)");
    // Without keys only the form, the date and the launcher version can be judged; the caller has
    // then already added the "unchecked" fault.
    if (!keys.empty()) checkSigner(keys, relative, s, bytes, faults);
    if (relative == update::launcherTextPath) checkLauncherVersion(server, s, faults);
}

}  // namespace

void checkSignatures(const fs::path& server, const std::string& publicKeys,
                     const std::string& keyFile, const std::vector<std::string>& listed,
                     Faults& faults, std::vector<SignatureExpiry>& expiries) {
    const std::vector<std::string> keys = keysToCheckWith(publicKeys, keyFile, faults);
    // An unsigned folder checked without keys is not a fault. The keys are read first, so a key
    // that could not be used is reported even when this returns.
    if (keys.empty() && !isSignedTree(server)) return;
    if (keys.empty())
        faults.push_back(Fault{"unchecked", "",
                               "les signatures ne sont pas vérifiées : donnez les clés publiques "
                               "(--public-keys) ou la clé (--key)"});
    const std::set<std::string> only(listed.begin(), listed.end());
    // Taken once, so that all files are judged at the same instant.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const std::string& relative : signableFiles(server, &only))
        checkSignatureOf(server, relative, keys, now, faults, expiries);
}

// Gives dates only: no key is used, so a listed signature has been parsed but not verified. Files
// whose signature is missing, unreadable or malformed are left out, and their faults are dropped
// with `ignored`.
std::vector<SignatureExpiry> signatureExpiries(const fs::path& server,
                                               const std::vector<std::string>& listed) {
    const std::set<std::string> only(listed.begin(), listed.end());
    std::vector<SignatureExpiry> expiries;
    Faults ignored;
    for (const std::string& relative : signableFiles(server, &only)) {
        std::string bytes;
        update::Signature s;
        if (readSignatureOf(server, relative, bytes, s, ignored))
            expiries.push_back(SignatureExpiry{relative, s.expires});
    }
    return expiries;
}

std::string expiryWords(std::int64_t expires, std::int64_t now) {
    const std::string when = update::expiryText(expires);
    if (expires <= now) return when + " (expirée)";
    // Whole days, rounded down: 200000 seconds left give 2 days, and 86399 give 0, worded as less
    // than a day. The test above has ruled out a negative difference, which the unsigned
    // conversion below relies on.
    const std::int64_t days = (expires - now) / 86400;
    return when + (days == 0 ? " (dans moins d'un jour)"
                             : " (dans " + counted(static_cast<std::uint64_t>(days), "jour", "jours") + ")");
}

}  // namespace publish
