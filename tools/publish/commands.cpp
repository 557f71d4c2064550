// The shared steps of the writing commands, and the commands server, launcher
// and unpublish.
#include "tools/publish/writing.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "tools/publish/chunk_indexes.h"
#include "tools/publish/hash.h"
#include "tools/publish/layout.h"
#include "tools/publish/wording.h"
#include "tools/publish/lock.h"
#include "tools/publish/report.h"
#include "tools/publish/plan.h"
#include "tools/publish/progress.h"
#include "tools/publish/launcher_exe.h"
#include "tools/publish/signer.h"
#include "tools/publish/signing.h"
#include "tools/publish/state.h"
#include "tools/publish/store.h"
#include "tools/publish/texts.h"
#include "update/protocol.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace publish {

// Two tests, since a text can parse and still not be the plain form: 1.04.12 is refused with
// 1.4.12 proposed. `version` is already filled when the second test fails, so rely on it only
// after true.
bool checkVersionText(const std::string& text, update::Version& version, std::string& error) {
    if (!update::parseVersion(text, version)) {
        error = "« " + text +
                " » n'est pas un numéro de version : il faut trois nombres de 1 à 4 chiffres "
                "séparés par des points, comme 1.4.12";
        return false;
    }
    if (!isPlainVersion(text)) {
        error = "« " + text + " » s'écrit " + plainVersion(text) +
                " : sans zéro en tête d'un nombre, sinon les joueurs verraient deux lignes "
                "pour une même version";
        return false;
    }
    return true;
}

bool makeServerFolder(const WriteOptions& o, std::string& error) {
    std::error_code ec;
    // A dry run must not create anything, so a missing folder stays missing and the steps after
    // this one have to cope with that.
    if (o.dryRun || fs::is_directory(o.server, ec)) return true;
    Changes ignored;
    return makeFolder(o.server, ignored, error);
}

bool lockServer(const WriteOptions& o, ServerLock& lock, std::string& error) {
    // A dry run takes no lock and so never waits, but it may read the folder while another command
    // is changing it. Otherwise the lock sits in the caller's object, which must outlive the
    // reading, the writing and the check.
    return o.dryRun || lock.take(o.server, o.waitSeconds, error);
}

bool carryOut(const WriteOptions& o, const Plan& plan, std::string& error) {
    if (!o.dryRun) return apply(o.server, plan, error);
    // With JSON output the plan is not printed line by line: finish() puts the same changes in the
    // JSON object, and loose lines would spoil it.
    if (!jsonOutput())
        for (const std::string& line : describe(plan)) std::cout << line << "\n";
    return true;
}

// Compares the folder with the plan after carryOut. Contents are checked by size, which avoids
// reading big files again; the planned texts are compared byte for byte.
bool checkWritten(const WriteOptions& o, const Plan& plan, std::string& error,
                  const std::set<std::string>& kept) {
    // A dry run wrote nothing, so the comparison would fail.
    if (o.dryRun) return true;
    std::error_code ec;
    // symlink_status does not follow links, so a link standing in for the file is refused. `ec` is
    // tested last because file_size sets it.
    const auto sized = [&](const fs::path& file, std::uint64_t size) {
        return fs::is_regular_file(fs::symlink_status(file, ec)) && fs::file_size(file, ec) == size &&
               !ec;
    };
    for (const Plan::Content& c : plan.contents)
        if (!sized(placeOf(o.server, c.name), c.size)) {
            error = c.name + " : relu après l'écriture, il n'a pas ses " + bytesText(c.size);
            return false;
        }
    for (const Plan::Write& w : plan.writes) {
        std::string text;
        bool exists = false;
        if (!readText(placeOf(o.server, w.name), w.bytes.size(), text, exists, error) || !exists ||
            text != w.bytes) {
            error = w.name + " : relu après l'écriture, il diffère de ce qui a été écrit";
            return false;
        }
    }
    // Looks at the entry itself, so a link whose target is gone still counts as present.
    for (const Plan::Removal& r : plan.removals)
        if (fs::exists(fs::symlink_status(placeOf(o.server, r.name), ec))) {
            error = r.name + " : toujours là après sa suppression";
            return false;
        }
    // clean passes the digests that the remaining manifests name, which catches a removal that
    // took a content still in use.
    for (const std::string& digest : kept)
        if (!fs::is_regular_file(fs::symlink_status(contentsOf(o.server) / digest, ec))) {
            error = update::contentPath(digest) + " : absent alors qu'un manifeste l'utilise";
            return false;
        }
    return true;
}

int finish(const WriteOptions& o, const Plan& plan, const std::string& summary,
           JsonObject fields) {
    // The text form returns 0 directly; the JSON form adds the dry-run flag and the changes to the
    // command's own fields.
    if (!jsonOutput()) {
        std::cout << (o.dryRun ? "Simulation, rien n'est changé : " + summary : summary)
                  << std::endl;
        return 0;
    }
    return finishJson(true, fields.add("dryRun", o.dryRun).add("changes", changesJson(plan)));
}

// `record` is a copy the caller may already have altered, as unpublishVersion does. It is compared
// as text with the record read from the folder, so an unchanged one adds no write.
void addRecord(const ServerState& state, UsageRecord record, const std::set<std::string>& before,
               const std::set<std::string>& after, Plan& plan) {
    noteUse(record, before, after, secondsNow());
    const std::string text = recordText(record);
    if (text != recordText(state.record))
        plan.writes.push_back(Plan::Write{recordPath, text});
}

// Must run once the writes are all queued: one added afterwards would go out without a signature.
// On failure some writes may already have been moved out of the plan, so the caller has to give
// the plan up.
bool signPlan(const WriteOptions& o, const std::string& launcher, Plan& plan, std::string& error) {
    std::optional<Signer> signer;
    if (!prepareSigner(o.server, o.key, o.days, signer, error)) return false;
    // No signer and no error means an unsigned publication: the plan stays as it is.
    if (!signer) return true;
    std::vector<Plan::Write> writes;
    for (Plan::Write& w : plan.writes) {
        // A chunk index needs no signature: the manifest's digest of the
        // whole file, which is signed, checks what a launcher builds with it.
        const bool signable = w.name != recordPath && !isIndexPath(w.name);
        // The signature covers the path as well as the bytes, with one sequence and expiry for the
        // whole plan. The launcher's version is handed over for launcher.txt alone.
        const std::string signature =
            signable ? signatureFile(signer->key, w.name, w.bytes, signer->sequence, signer->expires,
                                     w.name == update::launcherTextPath ? launcher : "", error)
                     : std::string();
        // An empty signature is the sign of failure here, so it is tested only for files that
        // should have one.
        if (signable && signature.empty()) return false;
        // Copied before the move below, which leaves w.name unspecified while the signature's name
        // still needs it.
        const std::string name = w.name;
        writes.push_back(std::move(w));
        // Each signature directly follows its file, so [versions.txt, server.txt] becomes
        // [versions.txt, its .sig, server.txt, its .sig].
        if (signable) writes.push_back(Plan::Write{name + ".sig", signature});
    }
    plan.writes = std::move(writes);
    return true;
}

// Announces a version to the game server, provided versions.txt lists it. The answer that counts
// is the one read under the lock.
int setServerVersion(const WriteOptions& o, const std::string& text) {
    update::Version version;
    std::string error;
    if (!checkVersionText(text, version, error)) return fail(error);
    const auto notListed = [&] {
        return fail("la version " + text + " n'est pas dans " + versionsListOf(o.server).u8string() +
                    " : publiez-la d'abord avec « sylvaran-publish version »");
    };
    std::error_code ec;
    // Asked before locking, so a folder without a list gets the plain message and no lock is taken
    // in it.
    if (!fs::is_regular_file(versionsListOf(o.server), ec)) return notListed();
    ServerLock lock;
    ServerState state;
    if (!lockServer(o, lock, error) || !readServer(o.server, state, error)) return fail(error);
    if (!lists(state.list, text)) return notListed();
    Plan plan;
    // Temporary files found in the folder are cleared by the same plan.
    addLeftovers(o.server, plan);
    plan.writes.push_back(Plan::Write{update::serverFilePath, text + "\n"});
    // The order matters: signatures join the plan before it is written, and the check then covers
    // them too. The first step to fail skips the rest.
    if (!signPlan(o, "", plan, error) || !carryOut(o, plan, error) || !checkWritten(o, plan, error))
        return fail(error);
    return finish(o, plan,
                  (o.dryRun ? "Le serveur de jeu annoncerait la version "
                            : "Le serveur de jeu annonce maintenant la version ") + text + ".",
                  JsonObject().add("version", text));
}

namespace {

// The launcher file as the launcher will take it: a file, not empty, under the
// launcher's limit, with a version resource.
bool checkLauncherFile(const fs::path& file, std::uint64_t& size, std::string& version,
                       std::string& error) {
    std::error_code ec;
    // fs::status follows links, so a link to the launcher file is accepted here, unlike in
    // checkWritten.
    if (!fs::is_regular_file(fs::status(file, ec))) {
        error = "impossible de lire " + file.u8string() + " : ce n'est pas un fichier";
        return false;
    }
    size = fs::file_size(file, ec);
    if (ec) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    if (size == 0) {
        error = file.u8string() + " est vide";
        return false;
    }
    // A file of exactly the limit passes.
    if (size > update::launcherLimit) {
        error = file.u8string() + " fait " + bytesText(size) +
                " : le lanceur refuse un fichier de plus de " + bytesText(update::launcherLimit);
        return false;
    }
    return launcherVersionOf(file, version, error);
}

// The digest of the launcher "launcher.txt" announces now; empty for none.
std::string publishedLauncherDigest(const fs::path& server) {
    std::string text, error;
    bool exists = false;
    // An unreadable launcher.txt counts as none; publishLauncher then goes on to
    // newerThanPublished.
    if (!readText(launcherTextOf(server), update::textLimit, text, exists, error) || !exists)
        return std::string();
    return update::launcherDigestIn(text);
}

}  // namespace

// Checks and hashes the file before locking, so that other commands do not wait during the
// hashing. What depends on the server folder, the published digest and version, is judged under
// the lock.
int publishLauncher(const WriteOptions& o, const fs::path& file) {
    std::uint64_t size = 0;
    std::string digest, error, version;
    if (!checkLauncherFile(file, size, version, error)) return fail(error);
    std::optional<Signer> signer;  // checked now, made again under the lock
    if (!prepareSigner(o.server, o.key, o.days, signer, error)) return fail(error);
    if (signer && !carriesKey(file, *signer, error)) return fail(error);
    std::uint64_t hashed = 0;
    {
        Progress progress("Calcul de l'empreinte", 1, size);
        if (!hashFile(file, nullptr, [&](std::uint64_t n) { progress.addBytes(n); }, digest,
                      hashed, error))
            return fail(error);
    }
    // The size was checked before hashing and the file may have grown since. From here on
    // `hashed`, the count of bytes the digest covers, is the size used.
    if (hashed > update::launcherLimit) return fail(file.u8string() + " a changé pendant la publication");

    ServerLock lock;
    if (!makeServerFolder(o, error) || !lockServer(o, lock, error)) return fail(error);
    // The same file again changes nothing for players; any other must be newer.
    if (publishedLauncherDigest(o.server) != digest &&
        !newerThanPublished(o.server, file, version, error))
        return fail(error);
    // The file first: a launcher that reads the old digest meanwhile finds the
    // new file does not match it, drops it and tries again at its next start.
    Plan plan;
    addLeftovers(o.server, plan);
    // Digest and size come from the hashing pass; checkWritten later expects the stored file to
    // have this size.
    plan.contents.push_back(
        Plan::Content{update::launcherFilePath, digest, hashed, file, "le lanceur", false,
                      file.u8string()});
    plan.writes.push_back(Plan::Write{update::launcherTextPath, digest + "\n"});
    if (!signPlan(o, version, plan, error) || !carryOut(o, plan, error) ||
        !checkWritten(o, plan, error))
        return fail(error);
    return finish(o, plan,
                  std::string(o.dryRun ? "Lanceur à publier : version " : "Lanceur publié : version ") +
                      version + ", " + bytesText(hashed) + ", empreinte " + digest + ".",
                  JsonObject().add("version", version).add("bytes", hashed).add("digest", digest));
}

// Takes a version off the list and dates its withdrawal; its files stay for clean. The plain form
// is not demanded, since the text only has to match a listed one.
int unpublishVersion(const WriteOptions& o, const std::string& text) {
    update::Version version;
    if (!update::parseVersion(text, version))
        return fail("« " + text + " » n'est pas un numéro de version, comme 1.4.12");
    const auto notListed = [&] {
        return fail("la version " + text + " n'est pas dans " + versionsListOf(o.server).u8string());
    };
    std::error_code ec;
    if (!fs::is_regular_file(versionsListOf(o.server), ec)) return notListed();
    ServerLock lock;
    ServerState state;
    std::string error;
    if (!lockServer(o, lock, error) || !readServer(o.server, state, error)) return fail(error);
    if (!lists(state.list, text)) return notListed();
    std::string serverText;
    bool exists = false;
    // The version the game server announces may not be withdrawn. A server.txt that is absent or
    // cannot be read does not block the command.
    if (readText(serverFileOf(o.server), update::textLimit, serverText, exists, error) && exists &&
        update::serverVersionIn(serverText) == text)
        return fail("la version " + text +
                    " est celle du serveur de jeu (server.txt) : annoncez-en une autre avec "
                    "« sylvaran-publish server » avant de la retirer");

    std::vector<update::Version> newList;
    // Compared by text, and the order of the remaining versions is kept.
    for (const update::Version& v : state.list)
        if (v.text != text) newList.push_back(v);
    Plan plan;
    addLeftovers(o.server, plan);
    UsageRecord record = state.record;
    // This date starts the delay that clean counts. Without it clean would keep the manifest,
    // since it removes an unlisted version only when the record dates it. A version with no stored
    // manifest gets no date.
    if (state.manifests.count(text)) record.versions[text] = secondsNow();
    // The two sets differ by the contents that this version alone used: if 1.4.12 uses A and B,
    // and 1.4.13 uses B and C, withdrawing 1.4.12 leaves A out of the second set.
    addRecord(state, record, contentsUsedBy(state, state.list), contentsUsedBy(state, newList),
              plan);
    plan.writes.push_back(Plan::Write{update::versionsListPath, update::writeVersions(newList)});
    if (!signPlan(o, "", plan, error) || !carryOut(o, plan, error) || !checkWritten(o, plan, error))
        return fail(error);
    return finish(o, plan,
                  "Version " + text + (o.dryRun ? " à retirer" : " retirée") +
                      " de versions.txt ; son manifeste, ses notes et ses contenus restent "
                      "jusqu'à ce que « sylvaran-publish clean » les juge inutiles.",
                  JsonObject().add("version", text));
}

}  // namespace publish
