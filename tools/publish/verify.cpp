/*
 * Checks that a server folder is whole and consistent from a launcher's point of view, and reports
 * it as text or JSON with an exit status. verifyServer runs the checks in a fixed order, because
 * each feeds the next: the versions list says which manifests to read, and the manifests fill a
 * map from digest to size and first user, which says which contents to hash. Faults gather in one
 * shared list and do not stop the later checks, so a single run shows as many as it can. Warnings
 * are kept apart from the faults, and the summary comes last.
 */
#include "tools/publish/verify.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tools/publish/chunk_indexes.h"
#include "tools/publish/hash.h"
#include "tools/publish/layout.h"
#include "tools/publish/wording.h"
#include "tools/publish/progress.h"
#include "tools/publish/report.h"
#include "tools/publish/launcher_exe.h"
#include "tools/publish/signature_check.h"
#include "tools/publish/state.h"
#include "tools/publish/store.h"
#include "tools/publish/texts.h"
#include "tools/publish/tree.h"
#include "update/calendar.h"
#include "update/lines.h"
#include "update/manifest.h"
#include "update/protocol.h"
#include "update/signature.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// The 1-based number of the line of a versions list at which reading stopped
// after `good` entries.
std::size_t badLine(const std::string& text, std::size_t good) {
    // Blank lines are numbered but are not entries. For the lines "A", "", "B", "bad" and `good` =
    // 2, the loop stops at "bad" with number 4, the line an editor would show.
    update::LineReader lines(text);
    std::string line;
    std::size_t number = 0, entries = 0;
    while (lines.next(line)) {
        ++number;
        if (line.empty()) continue;
        if (entries++ == good) break;
    }
    return number;
}

// Where a content is first named, for the fault lines.
struct Use {
    // The size given by the first manifest that names the content; the stored file is measured
    // against it.
    std::uint64_t size;
    std::string where;
};

// True when the whole list was read; `list` then holds it, else the entries
// before the bad line.
bool checkList(const fs::path& server, std::vector<update::Version>& list,
               Faults& faults) {
    const std::string name = update::versionsListPath;
    std::string text, error;
    bool exists = false;
    if (!readText(versionsListOf(server), update::textLimit, text, exists, error)) {
        faults.push_back(Fault{"unreadable", name, error});
        return false;
    }
    if (!exists) {
        addFault(faults, "missing", name, "absent, le lanceur se croira hors ligne");
        return false;
    }
    // On failure `list` keeps the entries read so far. badLine relies on their count, and the
    // later checks still run on them.
    if (!update::parseVersions(text, list)) {
        addFault(faults, "malformed", name,
                 "la ligne " + std::to_string(badLine(text, list.size())) +
                     " est illisible pour le lanceur");
        return false;
    }
    // Texts are compared exactly, so "1.5.0" and "01.5.0" are not duplicates here; the second is
    // caught by the plain form check instead.
    std::set<std::string> seen;
    for (const update::Version& v : list) {
        if (!seen.insert(v.text).second)
            addFault(faults, "duplicate-version", name,
                     "la version " + v.text + " est listée plusieurs fois");
        if (!isPlainVersion(v.text))
            addFault(faults, "not-plain-version", name,
                     "la version " + v.text + " s'écrit " + plainVersion(v.text) +
                         ", sans zéro en tête d'un nombre");
        if (!update::isCalendarDate(v.date))
            addFault(faults, "bad-date", name,
                     "la version " + v.text + " a la date " + v.date + ", qui n'existe pas");
    }
    return true;
}

// `listed` tells whether the list was read whole: otherwise whether the server
// version is listed cannot be told.
void checkServerFile(const fs::path& server, const std::vector<update::Version>& list,
                     bool listed, Faults& faults) {
    const std::string name = update::serverFilePath;
    std::string text, error;
    bool exists = false;
    if (!readText(serverFileOf(server), update::textLimit, text, exists, error)) {
        faults.push_back(Fault{"unreadable", name, error});
        return;
    }
    if (!exists) return;  // the launcher then chooses the newest version
    // An empty result stands for a text without a usable version number.
    const std::string version = update::serverVersionIn(text);
    if (version.empty()) {
        addFault(faults, "malformed", name, "ne contient pas de numéro de version");
        return;
    }
    if (!isPlainVersion(version))
        addFault(faults, "not-plain-version", name,
                 "la version " + version + " s'écrit " + plainVersion(version) +
                     ", sans zéro en tête d'un nombre");
    if (!listed) return;
    // The match is on the exact text: "01.5.0" is not found in a list that holds "1.5.0", and then
    // gets this fault besides the one on its form.
    for (const update::Version& v : list)
        if (v.text == version) return;
    addFault(faults, "not-listed", name,
             "la version " + version + " n'est pas dans " + update::versionsListPath);
}

// The launcher's file against the digest "launcher.txt" announces; gives the
// version of its version resource (empty when none is published).
void checkLauncher(const fs::path& server, std::string& version, Faults& faults) {
    const std::string textName = update::launcherTextPath;
    const std::string fileName = update::launcherFilePath;
    std::string text, error;
    bool exists = false;
    if (!readText(launcherTextOf(server), update::textLimit, text, exists, error)) {
        faults.push_back(Fault{"unreadable", textName, error});
        return;
    }
    const fs::path file = launcherFileOf(server);
    std::error_code ec;
    const bool fileExists = fs::exists(fs::status(file, ec));
    // Publishing no launcher at all is allowed; one of the two files without the other is a fault.
    if (!exists && !fileExists) return;
    if (!exists) {
        addFault(faults, "missing", textName, "absent alors que " + fileName + " est publié");
        return;
    }
    const std::string announced = update::launcherDigestIn(text);
    if (announced.empty()) {
        addFault(faults, "malformed", textName,
                 "ne commence pas par une empreinte SHA-256 en minuscules");
        return;
    }
    // A folder or special file under the launcher's name counts as missing too.
    if (!fileExists || !fs::is_regular_file(fs::status(file, ec))) {
        addFault(faults, "missing", fileName, "absent alors que " + textName + " annonce un lanceur");
        return;
    }
    const std::uint64_t size = fs::file_size(file, ec);
    // On an error file_size returns the largest value of its type, so without the test of `ec` an
    // unknown size would be reported as too large.
    if (!ec && size > update::launcherLimit) {
        addFault(faults, "too-large", fileName,
                 bytesText(size) + ", le lanceur refuse plus de " + bytesText(update::launcherLimit));
        return;
    }
    std::string digest;
    std::uint64_t hashed = 0;
    // Declared outside the block, which ends the progress display before the result is judged.
    bool ok;
    {
        Progress progress("Vérification du lanceur", 1, size);
        ok = hashFile(file, nullptr, [&](std::uint64_t n) { progress.addBytes(n); }, digest,
                      hashed, error);
    }
    if (!ok)
        faults.push_back(Fault{"unreadable", fileName, error});
    else if (digest != announced)
        addFault(faults, "wrong-digest", fileName,
                 "son empreinte " + digest + " n'est pas celle qu'annonce " + textName);
    // Read even when the digest is wrong, so the JSON summary can still name the version found.
    version = versionOfLauncher(file);
    // Asked only of a file that could be hashed, so that an unreadable one does not get a second
    // fault for the same cause.
    if (ok && version.empty())
        addFault(faults, "no-version-resource", fileName,
                 "n'a pas de ressource de version : les lanceurs installés ne peuvent pas le "
                 "comparer au leur");
}

// Reads the manifest and the notes of each listed version and fills `uses` with the contents the
// manifests name. A manifest that cannot be read or parsed adds nothing to `uses`, so its contents
// are not checked later.
void checkManifests(const fs::path& server, const std::vector<update::Version>& list,
                    std::map<std::string, Use>& uses, Faults& faults) {
    std::set<std::string> done;
    for (const update::Version& v : list) {
        // A version listed twice was already reported by checkList; reading its manifest again
        // would only repeat the same faults.
        if (!done.insert(v.text).second) continue;
        const std::string name = update::manifestPath(v.text);
        std::string text, error;
        bool exists = false;
        update::Manifest manifest;
        if (!readText(manifestOf(server, v.text), update::manifestLimit, text, exists, error)) {
            faults.push_back(Fault{"unreadable", name, error});
        } else if (!exists) {
            addFault(faults, "missing", name, "absent");
        } else if (!update::parse(text, manifest)) {
            addFault(faults, "malformed", name, "manifeste illisible pour le lanceur");
        } else {
            // Every rule the publisher applies to a build applies to what a
            // manifest lists.
            for (const std::string& clash : caseClashes(manifest.files))
                addFault(faults, "case-clash", name, clash);
            for (const auto& [path, file] : manifest.files) {
                for (const std::string& fault : pathFaults(path)) addFault(faults, "bad-path", name, fault);
                const std::string where = "utilisé par " + v.text + " pour " + path;
                // The first manifest to name a digest fixes its size and its `where`. If 1.0.0
                // gives 10 bytes and 1.1.0 gives 12 for the same digest, the conflict is reported
                // on the manifest of 1.1.0 and checkContents expects 10.
                auto [use, added] = uses.emplace(file.sha256, Use{file.size, where});
                if (!added && use->second.size != file.size)
                    addFault(faults, "size-conflict", name,
                             path + " donne " + bytesText(file.size) + " au contenu " + file.sha256 +
                                 ", " + use->second.where + " lui en donne " +
                                 std::to_string(use->second.size));
            }
        }
        // Notes are checked whatever became of the manifest. They are optional: `exists` is set
        // anew by this read, and a missing file is no fault.
        const std::string notesName = update::notesPath(v.text);
        if (!readText(notesOf(server, v.text), update::textLimit, text, exists, error))
            faults.push_back(Fault{"unreadable", notesName, error});
        else if (exists && !isUtf8(text))
            addFault(faults, "not-utf8", notesName, "n'est pas du texte UTF-8");
    }
}

// The stored chunk index of a big content against the one its bytes give:
// a missing one is only a warning (launchers then fetch the content whole),
// a wrong one a fault (it costs every patch the whole file).
void checkIndex(const fs::path& server, const std::string& digest, std::uint64_t size,
                const std::string& expected, Faults& faults) {
    // `expected` is the index text cut from the content's own bytes, so the caller must have
    // verified those bytes first; otherwise a damaged content would make a good index look wrong.
    const std::string name = update::chunkIndexPath(digest);
    std::string text, error;
    bool exists = false;
    // The length allowed depends on the size of the content, so the limit is worked out for each
    // index.
    if (!readText(placeOf(server, name), update::chunkIndexLimit(size), text, exists, error)) {
        addFault(faults, "bad-index", name, "illisible ou trop long pour son contenu");
        return;
    }
    if (!exists) {
        warn(name + " : absent, les lanceurs téléchargeront ce contenu en entier "
                    "(sylvaran-publish sign, ou version --check, l'écrit)");
        return;
    }
    // Equal bytes settle it. The parsing below serves only to word the fault: an index that does
    // not parse gets the parser's reason, one that parses describes other chunks.
    if (text == expected) return;
    update::ChunkIndex index;
    std::string why;
    if (!update::parseChunkIndex(text, size, index, why))
        addFault(faults, "bad-index", name, why);
    else
        addFault(faults, "bad-index", name, "ses morceaux ne sont pas ceux de son contenu");
}

void checkContents(const fs::path& server, const std::map<std::string, Use>& uses,
                   Faults& faults) {
    std::uint64_t total = 0;
    // The total comes from the sizes in the manifests, before any file is opened. Each digest
    // counts once, however many versions share it.
    for (const auto& use : uses) total += use.second.size;
    Progress progress("Vérification des contenus", uses.size(), total);
    for (const auto& [digest, use] : uses) {
        const fs::path file = contentsOf(server) / digest;
        const std::string name = update::contentPath(digest);
        std::error_code ec;
        // The cheap tests come first: a file that is absent or of the wrong size is reported
        // without being read.
        if (!fs::is_regular_file(fs::status(file, ec))) {
            addFault(faults, "missing", name, "absent (" + use.where + ")");
        } else if (fs::file_size(file, ec) != use.size || ec) {
            addFault(faults, "wrong-size", name,
                     bytesText(fs::file_size(file, ec)) + " au lieu de " + bytesText(use.size) +
                         " (" + use.where + ")");
        } else {
            std::string hashed, error;
            std::uint64_t size = 0;
            // A big content's index is checked against it in the same pass.
            ChunkIndexer indexer;
            // Decided from the manifest's size, which the file is known to have at this point.
            const bool big = wantsIndex(use.size);
            const auto cut = [&indexer](const char* data, std::size_t n) {
                indexer.add(data, n);
                return true;
            };
            // Both branches of the conditional need a common type, and a lambda and nullptr have
            // none, hence the explicit std::function. Small contents pass nullptr and are hashed
            // without being cut into chunks.
            if (!hashFile(file, big ? std::function<bool(const char*, std::size_t)>(cut) : nullptr,
                          [&](std::uint64_t n) { progress.addBytes(n); }, hashed, size, error))
                faults.push_back(Fault{"unreadable", name, error});
            else if (hashed != digest || size != use.size)
                addFault(faults, "wrong-digest", name,
                         "contenu altéré, son empreinte est " + hashed + " (" + use.where + ")");
            else if (big)
                checkIndex(server, digest, use.size, indexer.finish(), faults);
        }
        // Reached in each branch, so the count of files advances for missing and damaged contents
        // too.
        progress.fileDone();
    }
}

// The stored contents that no listed manifest names.
std::size_t unusedContents(const fs::path& server, const std::map<std::string, Use>& uses) {
    std::size_t unused = 0;
    std::error_code ec;
    // If the folder cannot be opened, `ec` ends the loop at once and the count is 0.
    for (fs::directory_iterator it(contentsOf(server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        // Names that are not content names, such as stray files, are not counted. Contents named
        // only by a manifest that could not be read are absent from `uses` and so do count.
        if (isContentName(name) && uses.count(name) == 0) ++unused;
    }
    return unused;
}

// What verify found besides the faults, for its summary.
struct Findings {
    // `versions` is the number of entries read from the list, `contents` the number of distinct
    // digests in the manifests.
    std::size_t versions = 0, contents = 0, unused = 0;
    std::string launcherVersion;  // empty: none published, or no version resource
    std::vector<SignatureExpiry> expiries;
    std::size_t expiring = 0;     // signatures that expire within the warning's days
};

// Each signature that expires within `warnDays` days, as a warning.
std::size_t warnOfExpiries(const std::vector<SignatureExpiry>& expiries, unsigned warnDays,
                           std::int64_t now) {
    std::size_t expiring = 0;
    // The window is open at both ends. With 30 days, or 2592000 seconds, a signature that expires
    // in exactly that time gives no warning, nor does one already expired; with 0 days none can.
    // The cast comes before the product because 50000 days times 86400 is more than a 32-bit
    // unsigned holds.
    for (const SignatureExpiry& e : expiries)
        if (e.expires > now && e.expires - now < static_cast<std::int64_t>(warnDays) * 86400) {
            ++expiring;
            warn(e.path + ".sig : expire le " + update::expiryText(e.expires) + ", dans moins de " +
                 counted(warnDays, "jour", "jours") + " (sylvaran-publish sign la renouvelle)");
        }
    return expiring;
}

// Prints the result in the form asked for and returns the exit status, which is the same for text
// and JSON.
int verifySummary(const Faults& faults, const Findings& found, std::int64_t now) {
    // Faults outrank expiring signatures: 1 with any fault, 3 when signatures near their end are
    // the only concern, 0 otherwise.
    const int status = !faults.empty() ? 1 : found.expiring > 0 ? 3 : 0;
    if (jsonOutput()) {
        JsonArray signatures;
        for (const SignatureExpiry& e : found.expiries)
            signatures.add(JsonObject().add("path", e.path).add("expires",
                                                               update::expiryText(e.expires)));
        JsonObject fields;
        fields.add("faults", faultsJson(faults))
            .add("versions", static_cast<std::uint64_t>(found.versions))
            .add("contents", static_cast<std::uint64_t>(found.contents))
            .add("unusedContents", static_cast<std::uint64_t>(found.unused));
        // An empty version becomes a JSON null, so a reader need not treat "" as a special case.
        found.launcherVersion.empty() ? fields.addNull("launcherVersion")
                                      : fields.add("launcherVersion", found.launcherVersion);
        fields.add("signatures", signatures)
            .add("expiringSignatures", static_cast<std::uint64_t>(found.expiring));
        finishJson(faults.empty(), fields);
        return status;
    }
    for (const Fault& f : faults) std::cout << f.sentence << "\n";
    // With faults, the text output is their sentences alone; the counts and signature dates appear
    // only for a consistent folder. The JSON output carries them in both cases.
    if (!faults.empty()) {
        std::cout.flush();
        return status;
    }
    std::cout << "Dossier serveur cohérent : " << counted(found.versions, "version", "versions")
              << ", " << counted(found.contents, "contenu vérifié", "contenus vérifiés");
    if (found.unused > 0)
        std::cout << ", " << counted(found.unused, "contenu qu'aucune version listée n'utilise",
                                     "contenus qu'aucune version listée n'utilise");
    if (!found.launcherVersion.empty()) std::cout << ", lanceur " << found.launcherVersion;
    std::cout << ".\n";
    for (const SignatureExpiry& e : found.expiries)
        std::cout << "Signature de " << e.path << " : valable jusqu'au "
                  << expiryWords(e.expires, now) << "\n";
    std::cout.flush();
    return status;
}

}  // namespace

int verifyServer(const fs::path& server, const std::string& publicKeys, const std::string& keyFile,
                 unsigned warnDays) {
    std::error_code ec;
    // Stops here before any check, since without a folder each of them would report its own
    // missing file.
    if (!fs::is_directory(server, ec)) return fail(server.u8string() + " n'est pas un dossier");
    Faults faults;
    Findings found;
    std::vector<update::Version> list;
    std::map<std::string, Use> uses;
    // Even when this is false, `list` may hold the entries before the bad line, and the checks
    // below work on those. Only checkServerFile needs to know that the list is incomplete.
    const bool listed = checkList(server, list, faults);
    checkServerFile(server, list, listed, faults);
    checkLauncher(server, found.launcherVersion, faults);
    checkManifests(server, list, uses, faults);
    // Must follow checkManifests, which fills `uses`; with an empty map no content would be looked
    // at.
    checkContents(server, uses, faults);
    std::vector<std::string> listedTexts;
    for (const update::Version& v : list) listedTexts.push_back(v.text);
    checkSignatures(server, publicKeys, keyFile, listedTexts, faults, found.expiries);
    // Taken once and passed on, so that the warnings and the summary measure the time left from
    // the same moment.
    const std::int64_t now = secondsNow();
    found.versions = list.size();
    found.contents = uses.size();
    found.unused = unusedContents(server, uses);
    found.expiring = warnOfExpiries(found.expiries, warnDays, now);
    return verifySummary(faults, found, now);
}

}  // namespace publish
