/*
 * Creates signing keys and signs a server folder again. Signing runs in two phases: it first takes
 * the lock, prepares the signer, and reads and checks each file to sign into a list of pending
 * entries; only then does it write missing chunk indexes and the signatures. The bytes held in
 * each entry are the ones checked, signed and compared again at the end, so all three steps speak
 * of the same content. Helpers return false with a sentence in `error`, which the two commands
 * pass to fail.
 */
#include "tools/publish/sign.h"

#include <iostream>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "tools/publish/chunk_indexes.h"
#include "tools/publish/state.h"
#include "tools/publish/plan.h"
#include "tools/publish/launcher_exe.h"
#include "tools/publish/layout.h"
#include "tools/publish/lock.h"
#include "tools/publish/report.h"
#include "tools/publish/signer.h"
#include "tools/publish/signing.h"
#include "tools/publish/wording.h"
#include "update/protocol.h"
#include "update/calendar.h"
#include "update/public_key.h"
#include "update/signature.h"
#include "update/signature_check.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace publish {

// The key is generated and turned into text before the file is created, so a failed generation
// leaves nothing on disk. Both platform branches then only set `written` and `existed`, and the
// messages are chosen once, after them.
int newKey(const fs::path& out) {
    KeyPair key;
    std::string error;
    if (!generateKey(key, error)) return fail(error);
    const std::string text = writeKeyFile(key);
    key.secret.assign(key.secret.size(), '\0');
    bool written = false;
    bool existed = false;
#ifdef _WIN32
    // Only the file's owner may open it.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
    // The descriptor text protects the file from permissions inherited from its folder and holds a
    // single entry, full access for the owner.
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                             &descriptor, nullptr))
        attributes.lpSecurityDescriptor = descriptor;
    // CREATE_NEW makes the existence test and the creation one step, so no other process can slip
    // a file in between. The share mode of 0 keeps others from opening it while it is being
    // written.
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error code is read straight after the creation, before another call can replace it. It
    // separates a name already taken from other failures, which get their own message.
    existed = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
    if (file != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
                  done == text.size();
        // The flush comes first in the expression so that it runs even after a failed write, while
        // `&& written` keeps the earlier failure.
        written = FlushFileBuffers(file) && written;
        CloseHandle(file);
        // A partial key is removed; left there, it would make the next attempt on the same path
        // stop as already existing.
        if (!written) DeleteFileW(out.c_str());
    }
    // Freed only here because `attributes` points to it during the creation.
    if (descriptor) LocalFree(descriptor);
#else
    // O_EXCL with O_CREAT refuses an existing name in the same step as the creation, and mode 0600
    // applies from the start, so the key is at no moment readable by other accounts.
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    existed = file < 0 && errno == EEXIST;
    if (file >= 0) {
        // A short write counts as a failure, since half a key is useless. The two calls below run
        // whatever happened before, and a failure in either also gets the file removed.
        written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        written = fsync(file) == 0 && written;
        written = close(file) == 0 && written;
        if (!written) unlink(out.c_str());
    }
#endif
    if (existed)
        return fail(out.u8string() + " existe déjà : une clé n'est jamais écrasée");
    if (!written) return fail("impossible d'écrire la clé dans " + out.u8string());
    // The public key goes alone to stdout, so it can be piped or captured; the advice goes to
    // stderr.
    std::cout << update::publicKeyText(key.point) << std::endl;
    std::cerr << "Clé privée écrite dans " << out.u8string()
              << " (lisible par vous seul) : gardez-la hors ligne. La ligne ci-dessus est la clé "
                 "publique, à donner au lanceur (SYLVARAN_PUBLIC_KEYS)."
              << std::endl;
    return 0;
}

namespace {

// One signature file to write.
struct Pending {
    // `bytes` is the content of the file to sign, not of its signature. `launcher` stays empty
    // except for the launcher text file, whose signature also carries the launcher's version.
    std::string relative, bytes, launcher;
};

// The versions the list names. Only those are signed: a launcher fetches no
// other manifest, and a file planted for a version not listed yet, once
// signed, could be served in place of the studio's own when that version is
// published.
bool listedVersions(const fs::path& server, std::set<std::string>& listed, std::string& error) {
    std::string listText;
    std::vector<update::Version> list;
    if (!readSignable(server, update::versionsListPath, listText, error)) return false;
    if (!update::parseVersions(listText, list)) {
        error = std::string(update::versionsListPath) +
                " est illisible pour le lanceur : sign ne signe rien tant qu'il ne se lit pas";
        return false;
    }
    for (const update::Version& v : list) listed.insert(v.text);
    return true;
}

// Every signable file of the listed versions, read and checked: a file that
// its own signature by this key no longer covers was changed by someone else,
// and signing it again would bless that change.
bool planSignatures(const fs::path& server, const Signer& signer,
                    const std::set<std::string>& listed, std::vector<Pending>& pending,
                    std::string& error) {
    // Nothing is written in this loop, so a refusal on the last file leaves the folder as it was.
    for (const std::string& relative : signableFiles(server, &listed)) {
        Pending p{relative, std::string(), std::string()};
        if (!readSignable(server, relative, p.bytes, error)) return false;
        std::string text;
        bool present = false;
        update::Signature old;
        // Only a signature that parses and names this key can block signing. A missing or
        // malformed one, or one by another key, proves nothing about this key's earlier approval
        // and is simply replaced. Example: with a valid old signature over "A" and a file now
        // holding "B", the ids match but the signature does not cover the bytes, so the command
        // stops.
        if (readText(signedFileOf(server, relative + ".sig"), update::signatureFileLimit, text, present,
                     error) &&
            present && update::parseSignature(text, old) && old.key == signer.id &&
            !update::covers(old, signer.key.point, relative, p.bytes, crypto())) {
            error = relative + " a changé depuis sa dernière signature : vérifiez-le, puis "
                               "supprimez " + relative + ".sig pour le signer à nouveau";
            return false;
        }
        if (relative == update::launcherTextPath &&
            !launcherVersionOf(launcherFileOf(server), p.launcher, error))
            return false;
        pending.push_back(p);
    }
    return true;
}

// The end of sign: each signature read back covers its file as it was read.
bool checkSigned(const fs::path& server, const Signer& signer, const std::vector<Pending>& pending,
                 std::string& error) {
    for (const Pending& p : pending) {
        std::string text;
        bool present = false;
        update::Signature s;
        // The sequence is compared as well as the coverage: where a file has not changed, its
        // previous signature would still cover the same bytes. If sequence 7 were left in place
        // while signing with 8, only this test would notice.
        if (!readText(signedFileOf(server, p.relative + ".sig"), update::signatureFileLimit, text,
                      present, error) ||
            !present || !update::parseSignature(text, s) || s.sequence != signer.sequence ||
            !update::covers(s, signer.key.point, p.relative, p.bytes, crypto())) {
            error = p.relative +
                    ".sig : relu après l'écriture, il ne correspond pas à ce qui a été signé";
            return false;
        }
    }
    return true;
}

int signSummary(const Signer& signer, const std::vector<Pending>& pending, std::size_t indexes) {
    if (jsonOutput()) {
        JsonArray signedFiles;
        for (const Pending& p : pending) signedFiles.add(p.relative);
        return finishJson(true, JsonObject()
                                    .add("signed", signedFiles)
                                    .add("sequence", signer.sequence)
                                    .add("key", signer.id)
                                    .add("expires", update::expiryText(signer.expires))
                                    .add("indexesWritten", static_cast<std::uint64_t>(indexes)));
    }
    std::cout << counted(pending.size(), "fichier signé", "fichiers signés") << " (séquence "
              << signer.sequence << ", clé " << signer.id << "), valables jusqu'au "
              << update::expiryText(signer.expires);
    if (indexes > 0) std::cout << ", " << counted(indexes, "index de découpe écrit", "index de découpe écrits");
    std::cout << "." << std::endl;
    return 0;
}

}  // namespace

int signServer(const fs::path& server, const std::string& keyFile, const std::string& days,
               unsigned waitSeconds) {
    std::error_code ec;
    if (!fs::is_directory(server, ec)) return fail(server.u8string() + " n'est pas un dossier");
    if (keyFileNamed(keyFile).empty())
        return fail("il manque la clé : --key FICHIER (ou SYLVARAN_SIGNING_KEY)");
    // One writing command at a time: the sequence is taken under the lock.
    ServerLock lock;
    // The order in the condition below matters: the signer is prepared only once the lock is held,
    // and `*signer` is used only after that has succeeded.
    std::optional<Signer> signer;
    std::string error;
    if (!lock.take(server, waitSeconds, error) ||
        !prepareSigner(server, keyFile, days, signer, error))
        return fail(error);
    // symlink_status looks at the entry itself, so a link named like the versions list is refused
    // even when it leads to a regular file.
    if (!fs::is_regular_file(fs::symlink_status(versionsListOf(server), ec)))
        return fail(server.u8string() + " n'a pas de versions.txt : ce n'est pas un dossier serveur");
    std::set<std::string> listed;
    std::vector<Pending> pending;
    if (!listedVersions(server, listed, error) ||
        !planSignatures(server, *signer, listed, pending, error))
        return fail(error);
    // A tree published before chunk indexes existed gets them now (they need
    // no signature: the signed manifests' digests check what they build).
    ServerState state;
    // Stays without writes when no index is missing, and apply is then skipped. The number of
    // writes is reported in the summary.
    Plan indexes;
    if (!readServer(server, state, error) ||
        !planMissingIndexes(server, bigContentsOf(state), false, indexes, error) ||
        (!indexes.writes.empty() && !apply(server, indexes, error)))
        return fail(error);
    // Records the signature writes as they happen, so that a failure on the third file also takes
    // back the first two. The indexes applied above are not part of it.
    Changes changes;
    for (const Pending& p : pending)
        if (!writeSignatureFor(server, p.relative, p.bytes, *signer, p.launcher, changes, error)) {
            undo(changes);
            return fail(error);
        }
    if (!checkSigned(server, *signer, pending, error)) return fail(error);
    return signSummary(*signer, pending, indexes.writes.size());
}

}  // namespace publish
