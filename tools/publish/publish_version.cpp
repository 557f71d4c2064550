// sylvaran-publish version: checks the options and the build, hashes the
// build, then under the lock works out what the published version keeps, the
// new versions list and the plan (contents, manifest, notes, list), carries it
// out and summarises.

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "tools/publish/chunk_indexes.h"
#include "tools/publish/hash.h"
#include "tools/publish/layout.h"
#include "tools/publish/notes.h"
#include "tools/publish/progress.h"
#include "tools/publish/report.h"
#include "tools/publish/signer.h"
#include "tools/publish/signing.h"
#include "tools/publish/store.h"
#include "tools/publish/texts.h"
#include "tools/publish/tree.h"
#include "tools/publish/wording.h"
#include "tools/publish/writing.h"
#include "update/calendar.h"
#include "update/manifest.h"
#include "update/numbers.h"
#include "update/protocol.h"
#include "update/signature.h"
#include "update/signature_check.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

std::string today() {
    const std::time_t now = std::time(nullptr);
    char text[16] = {};
    const std::tm* local = std::localtime(&now);
    if (!local || std::strftime(text, sizeof text, "%Y-%m-%d", local) != 10) return std::string();
    return text;
}

// True when `inner` is `outer` or lies below it, once both are made absolute.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
    if (ec) return false;
    auto i = a.begin();
    for (const fs::path& part : b) {
        if (i == a.end() || *i != part) return false;
        ++i;
    }
    return true;
}

}  // namespace

bool checkVersionValues(const VersionOptions& o, update::Version& version, std::string& error) {
    if (!checkVersionText(o.version, version, error)) return false;
    if (!o.date.empty() && !update::isCalendarDate(o.date)) {
        error = "« " + o.date + " » n'est pas une date réelle écrite AAAA-MM-JJ, comme 2024-05-17";
        return false;
    }
    std::uint64_t number = 0;
    if (!o.number.empty() && !update::parseDecimal(o.number, 9, number)) {
        error = "le numéro de manifeste « " + o.number + " » doit être un nombre de 0 à 999999999";
        return false;
    }
    return true;
}

namespace {

// The options that need no build: their values, and the new notes (read
// whole, their markup warned about).
bool checkVersionOptions(const VersionOptions& o, update::Version& version, std::string& notes,
                         std::string& error) {
    if (!checkVersionValues(o, version, error)) return false;
    if (o.notes.empty()) return true;
    bool exists = false;
    if (!readText(o.notes, update::textLimit, notes, exists, error)) return false;
    if (!exists) {
        error = "impossible de lire les notes " + o.notes.u8string();
        return false;
    }
    if (!isUtf8(notes)) {
        error = "les notes " + o.notes.u8string() + " ne sont pas du texte UTF-8";
        return false;
    }
    for (const std::string& markup : markdownIn(notes)) warn(markup);
    return true;
}

// Every file of the build, or the sentences that refuse it: a server folder
// inside it, names the launcher would refuse, no file, no game (unless allowed).
bool readBuild(const VersionOptions& o, std::vector<BuildFile>& files,
               std::vector<std::string>& errors) {
    std::string error;
    if (isWithin(o.write.server, o.build)) {
        errors.push_back("le dossier serveur " + o.write.server.u8string() +
                         " est dans le dossier de build : il serait publié avec lui");
        return false;
    }
    if (!listBuild(o.build, files, errors, error)) {
        errors = {error};
        return false;
    }
    if (!errors.empty()) {
        errors.push_back(counted(errors.size(), "défaut", "défauts") + " dans " +
                         o.build.u8string() + " : rien n'a été publié");
        return false;
    }
    if (files.empty()) {
        errors.push_back(o.build.u8string() + " ne contient aucun fichier");
        return false;
    }
    bool game = false;  // Windows finds "Sylva.EXE" as well
    for (const BuildFile& f : files) game = game || update::lowered(f.path) == update::gameFileName;
    if (!game && !o.allowNoGame) {
        errors.push_back("le build n'a pas de sylva.exe à sa racine : le lanceur ne pourrait pas "
                         "démarrer cette version (--allow-no-game la publie quand même)");
        return false;
    }
    if (!game)
        warn("le build n'a pas de sylva.exe à sa racine, le lanceur ne pourra pas démarrer "
             "cette version");
    return true;
}

// Hashes every file of the build, reading each once, and gives the chunk
// index of each big one (by digest); nothing is written.
bool hashBuild(const std::vector<BuildFile>& files, update::Manifest& manifest,
               std::map<std::string, std::string>& indexes, std::string& error) {
    std::uint64_t total = 0;
    for (const BuildFile& f : files) total += f.size;
    Progress progress("Calcul des empreintes", files.size(), total);
    for (const BuildFile& f : files) {
        update::File entry;
        ChunkIndexer indexer;
        const bool big = wantsIndex(f.size);
        const auto cut = [&indexer](const char* data, std::size_t n) {
            indexer.add(data, n);
            return true;
        };
        if (!hashFile(f.source, big ? std::function<bool(const char*, std::size_t)>(cut) : nullptr,
                      [&](std::uint64_t n) { progress.addBytes(n); }, entry.sha256, entry.size, error))
            return false;
        progress.fileDone();
        manifest.files[f.path] = entry;
        // The size read decides: the file may have changed since it was listed.
        if (wantsIndex(entry.size) && big) {
            const std::string index = indexer.finish();
            if (index.empty()) {
                error = "SHA-256 n'est pas disponible sur cette machine";
                return false;
            }
            indexes[entry.sha256] = index;
        }
    }
    return true;
}

// The contents of the manifest to store under "files/": each digest once,
// those missing and those stored damaged. A stored content of the right size
// is read back when it was modified after the newest manifest that names it
// (or none names it), or always with `check`; launchers trust it as it is.
bool planContents(const fs::path& server, const std::vector<BuildFile>& files,
                  const update::Manifest& manifest, const ServerState& state, bool check,
                  Plan& plan, std::string& error) {
    std::map<std::string, fs::file_time_type> newestUse;
    for (const auto& [text, stored] : state.manifests)
        for (const auto& entry : stored.manifest.files) {
            auto [where, added] = newestUse.emplace(entry.second.sha256, stored.written);
            if (!added && where->second < stored.written) where->second = stored.written;
        }
    std::vector<Plan::Content> suspect;
    std::set<std::string> seen;
    for (const BuildFile& f : files) {
        const update::File& entry = manifest.files.at(f.path);
        if (!seen.insert(entry.sha256).second) continue;
        Plan::Content c{update::contentPath(entry.sha256), entry.sha256, entry.size, f.source, f.path,
                         false, f.path};
        const fs::path target = contentsOf(server) / entry.sha256;
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(target, ec))) {
            plan.contents.push_back(c);
            continue;
        }
        c.repair = true;
        const std::uint64_t size = fs::file_size(target, ec);
        if (ec || size != entry.size) {
            plan.contents.push_back(c);
            continue;
        }
        const auto use = newestUse.find(entry.sha256);
        const fs::file_time_type modified = fs::last_write_time(target, ec);
        if (check || ec || use == newestUse.end() || modified > use->second) suspect.push_back(c);
    }
    std::uint64_t total = 0;
    for (const Plan::Content& c : suspect) total += c.size;
    Progress progress("Vérification des contenus déjà stockés", suspect.size(), total);
    for (const Plan::Content& c : suspect) {
        std::string digest;
        std::uint64_t size = 0;
        if (!hashFile(contentsOf(server) / c.digest, nullptr,
                      [&](std::uint64_t n) { progress.addBytes(n); }, digest, size, error))
            return false;
        if (digest != c.digest || size != c.size) plan.contents.push_back(c);
        progress.fileDone();
    }
    return true;
}

// What a republication keeps of the published version for each option left
// out: its line of the list, date, number and notes.
struct Kept {
    const update::Version* listed = nullptr;  // its line in the list, if listed
    std::string date;                         // the date the list will give it
    bool notesKept = false;
    std::vector<std::string> words;           // "date gardée", ... for the summary
};

// Also gives the manifest its number: the option's, else the published one's, else 0.
Kept keptFromPublished(const VersionOptions& o, const ServerState& state,
                       const update::Version& version, update::Manifest& manifest) {
    Kept kept;
    for (const update::Version& v : state.list)
        if (v.text == version.text && !kept.listed) kept.listed = &v;
    const auto old = state.manifests.find(version.text);
    const bool hadManifest = old != state.manifests.end() && old->second.readable;
    kept.date = o.date;
    if (kept.date.empty() && kept.listed) {
        kept.date = kept.listed->date;
        kept.words.push_back("date gardée");
    }
    if (kept.date.empty()) kept.date = today();
    if (!o.number.empty()) {
        std::uint64_t number = 0;
        update::parseDecimal(o.number, 9, number);  // checked by checkVersionValues
        manifest.version = static_cast<std::int32_t>(number);
    } else if (hadManifest) {
        manifest.version = old->second.manifest.version;
        kept.words.push_back("numéro " + std::to_string(manifest.version) + " gardé");
    } else if (old != state.manifests.end()) {
        warn("l'ancien manifeste de " + version.text + " est illisible : son numéro est remplacé par 0");
    }
    if (o.notes.empty()) {
        std::error_code ec;
        kept.notesKept = fs::is_regular_file(notesOf(o.write.server, version.text), ec);
        if (kept.notesKept) kept.words.push_back("notes gardées");
    }
    return kept;
}

// The list with the version's line: in place of the listed one (a repeated
// line of the same version goes), else at the end.
std::vector<update::Version> listWith(const std::vector<update::Version>& list,
                                      update::Version version, const Kept& kept) {
    std::vector<update::Version> newList;
    for (const update::Version& entry : list) {
        if (entry.text != version.text) {
            newList.push_back(entry);
        } else if (&entry == kept.listed) {
            newList.push_back(entry);
            newList.back().date = kept.date;
        }
    }
    if (!kept.listed) {
        version.date = kept.date;
        newList.push_back(version);
    }
    return newList;
}

// What the version needs to have changed: folders, contents, the record,
// then the manifest (its version line last, so that one cut short never
// parses), the notes and the list.
bool planVersion(const VersionOptions& o, const ServerState& state, const std::string& version,
                 const std::vector<BuildFile>& files, const update::Manifest& manifest,
                 const std::map<std::string, std::string>& indexes, const std::string& notes,
                 const std::vector<update::Version>& newList, Plan& plan, std::string& error) {
    const fs::path& server = o.write.server;
    const std::string manifestText = update::writeVersionLast(manifest);
    update::Manifest reread;
    if (!update::parse(manifestText, reread) || !(reread == manifest)) {
        error = "le manifeste écrit ne se relit pas à l'identique";
        return false;
    }
    if (manifestText.size() > update::manifestLimit) {
        error = "le manifeste ferait " + bytesText(manifestText.size()) + ", plus que les " +
                bytesText(update::manifestLimit) + " que lit le lanceur";
        return false;
    }
    const std::string list = update::writeVersions(newList);
    if (list.size() > update::textLimit) {
        error = "versions.txt ferait " + bytesText(list.size()) + ", plus que les " +
                bytesText(update::textLimit) + " que lit le lanceur";
        return false;
    }
    addLeftovers(server, plan);
    std::error_code ec;
    for (const char* folder : {update::contentsFolder, update::manifestsFolder})
        if (!fs::is_directory(server / folder, ec)) plan.folders.push_back(folder);
    if (!planContents(server, files, manifest, state, o.check, plan, error)) return false;
    // The chunk indexes of the build's big contents, and those that the tree's
    // other big contents lack (written before indexes existed).
    for (const auto& [digest, index] : indexes) planIndex(server, digest, index, plan);
    std::map<std::string, std::uint64_t> stored = bigContentsOf(state);
    for (const auto& entry : indexes) stored.erase(entry.first);
    if (!planMissingIndexes(server, stored, o.check, plan, error)) return false;
    ServerState after = state;
    after.manifests[version] = StoredManifest{true, manifest, {}};
    UsageRecord record = state.record;
    record.versions.erase(version);
    addRecord(state, record, contentsUsedBy(state, state.list), contentsUsedBy(after, newList),
              plan);
    plan.writes.push_back(Plan::Write{update::manifestPath(version), manifestText});
    if (!o.notes.empty()) plan.writes.push_back(Plan::Write{update::notesPath(version), notes});
    plan.writes.push_back(Plan::Write{update::versionsListPath, list});
    return true;
}

std::set<std::string> digestsOf(const update::Manifest& manifest) {
    std::set<std::string> digests;
    for (const auto& entry : manifest.files) digests.insert(entry.second.sha256);
    return digests;
}

// The stored notes a republication keeps, as verify will judge them: a text
// the launcher reads, UTF-8 and, in a signed folder, still covered by their
// signature by this key (notes signed by another key are verify's to judge).
bool checkKeptNotes(const fs::path& server, const std::string& version,
                    const std::optional<Signer>& signer, std::string& error) {
    const std::string name = update::notesPath(version);
    std::string notes, why;
    bool exists = false;
    if (!readText(notesOf(server, version), update::textLimit, notes, exists, error)) return false;
    if (!exists) return true;
    if (!isUtf8(notes)) why = "ne sont pas du texte UTF-8";
    if (why.empty() && signer) {
        std::string text;
        update::Signature s;
        if (!readText(signedFileOf(server, name + ".sig"), update::signatureFileLimit, text, exists,
                      error))
            return false;
        if (!exists)
            why = "n'ont pas de signature";
        else if (!update::parseSignature(text, s))
            why = "ont une signature illisible";
        else if (s.key == signer->id && !update::covers(s, signer->key.point, name, notes, crypto()))
            why = "ne correspondent plus à leur signature (modifiées depuis)";
    }
    if (why.empty()) return true;
    error = "les notes gardées " + name + " " + why +
            " : les lanceurs les refuseraient ; donnez-les à nouveau avec --notes";
    return false;
}

int versionSummary(const VersionOptions& o, const std::string& version, const Kept& kept,
                   const std::vector<BuildFile>& files, const update::Manifest& manifest,
                   const Plan& plan) {
    std::uint64_t total = 0, added = 0, addedBytes = 0, repaired = 0;
    for (const auto& entry : manifest.files) total += entry.second.size;
    for (const Plan::Content& c : plan.contents) {
        ++(c.repair ? repaired : added);
        if (!c.repair) addedBytes += c.size;
    }
    const bool dry = o.write.dryRun;
    std::string summary = "Version " + version + " du " + kept.date +
                          (kept.listed ? (dry ? " serait publiée à nouveau" : " publiée à nouveau")
                                       : (dry ? " serait publiée" : " publiée"));
    if (!kept.words.empty()) {
        summary += " (";
        for (std::size_t i = 0; i < kept.words.size(); ++i)
            summary += (i ? ", " : "") + kept.words[i];
        summary += ")";
    }
    summary += " : " + counted(files.size(), "fichier", "fichiers") + ", " + bytesText(total) +
               ", " + counted(added, "contenu nouveau", "contenus nouveaux") + " (" +
               bytesText(addedBytes) + ")";
    if (repaired > 0)
        summary += ", " + counted(repaired, "contenu abîmé réécrit", "contenus abîmés réécrits");
    return finish(o.write, plan, summary + ".",
                  JsonObject()
                      .add("version", version)
                      .add("date", kept.date)
                      .add("number", static_cast<std::uint64_t>(manifest.version))
                      .add("republished", kept.listed != nullptr)
                      .add("notesKept", kept.notesKept)
                      .add("files", static_cast<std::uint64_t>(files.size()))
                      .add("bytes", total)
                      .add("newContents", added)
                      .add("repairedContents", repaired)
                      .add("newBytes", addedBytes));
}

}  // namespace

int publishVersion(const VersionOptions& o) {
    update::Version version;
    std::string notes, error;
    if (!checkVersionOptions(o, version, notes, error)) return fail(error);
    std::vector<BuildFile> files;
    std::vector<std::string> errors;
    if (!readBuild(o, files, errors)) return fail(errors);
    std::optional<Signer> signer;  // checked now, made again under the lock
    if (!prepareSigner(o.write.server, o.write.key, o.write.days, signer, error)) return fail(error);
    update::Manifest manifest;
    std::map<std::string, std::string> indexes;
    if (!hashBuild(files, manifest, indexes, error)) return fail(error);

    ServerLock lock;
    ServerState state;
    if (!makeServerFolder(o.write, error) || !lockServer(o.write, lock, error) ||
        !readServer(o.write.server, state, error))
        return fail(error);
    const Kept kept = keptFromPublished(o, state, version, manifest);
    const std::vector<update::Version> newList = listWith(state.list, version, kept);
    if (kept.notesKept && !checkKeptNotes(o.write.server, version.text, signer, error))
        return fail(error);
    Plan plan;
    if (!planVersion(o, state, version.text, files, manifest, indexes, notes, newList, plan, error) ||
        !signPlan(o.write, "", plan, error) || !carryOut(o.write, plan, error) ||
        !checkWritten(o.write, plan, error, digestsOf(manifest)))
        return fail(error);
    return versionSummary(o, version.text, kept, files, manifest, plan);
}

}  // namespace publish
