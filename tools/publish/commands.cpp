#include "tools/publish/commands.h"

#include <cstdint>
#include <ctime>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "tools/publish/hash.h"
#include "tools/publish/layout.h"
#include "tools/publish/lock.h"
#include "tools/publish/notes.h"
#include "tools/publish/report.h"
#include "tools/publish/plan.h"
#include "tools/publish/progress.h"
#include "tools/publish/signatures.h"
#include "tools/publish/signing.h"
#include "tools/publish/state.h"
#include "tools/publish/store.h"
#include "tools/publish/tree.h"
#include "update/calendar.h"
#include "update/manifest.h"
#include "update/numbers.h"
#include "update/protocol.h"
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

// The version text of a writing command: valid and, since the launcher tells
// versions apart by their text, in its one plain form.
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

// Takes the lock of a server folder that exists (a dry run takes none: it
// writes nothing, not even the lock file).
bool lockServer(const WriteOptions& o, ServerLock& lock, std::string& error) {
    return o.dryRun || lock.take(o.server, o.waitSeconds, error);
}

// Carries out the plan, or with --dry-run prints it.
bool carryOut(const WriteOptions& o, const Plan& plan, std::string& error) {
    if (!o.dryRun) return apply(o.server, plan, error);
    if (!jsonOutput())
        for (const std::string& line : describe(plan)) std::cout << line << "\n";
    return true;
}

int finish(const WriteOptions& o, const Plan& plan, const std::string& summary,
           JsonObject fields) {
    if (!jsonOutput()) {
        std::cout << (o.dryRun ? "Simulation, rien n'est changé : " + summary : summary)
                  << std::endl;
        return 0;
    }
    return finishJson(true, fields.add("dryRun", o.dryRun).add("changes", changesJson(plan)));
}

// Adds the record to the plan's writes when the change of the listed
// manifests from `before` to `after` changes it.
void addRecord(const ServerState& state, UsageRecord record, const std::set<std::string>& before,
               const std::set<std::string>& after, Plan& plan) {
    noteUse(record, before, after, secondsNow());
    const std::string text = recordText(record);
    if (text != recordText(state.record))
        plan.writes.push_back(Plan::Write{recordPath, text});
}

// In a signed folder, or with a key, every file the plan writes but the
// publisher's own record gets its signature file right after it, all with one
// new sequence. Called under the lock, so that no other run takes the same
// sequence. `launcher` is the launcher version that "launcher.txt" carries.
bool signPlan(const WriteOptions& o, const std::string& launcher, Plan& plan, std::string& error) {
    std::optional<Signer> signer;
    if (!prepareSigner(o.server, o.key, o.days, signer, error)) return false;
    if (!signer) return true;
    std::vector<Plan::Write> writes;
    for (Plan::Write& w : plan.writes) {
        const bool signable = w.name != recordPath;
        const std::string signature =
            signable ? signatureFile(signer->key, w.name, w.bytes, signer->sequence, signer->expires,
                                     w.name == update::launcherTextPath ? launcher : "", error)
                     : std::string();
        if (signable && signature.empty()) return false;
        const std::string name = w.name;
        writes.push_back(std::move(w));
        if (signable) writes.push_back(Plan::Write{name + ".sig", signature});
    }
    plan.writes = std::move(writes);
    return true;
}

// Hashes every file of the build, reading each once; nothing is written.
bool hashBuild(const std::vector<BuildFile>& files, update::Manifest& manifest,
               std::string& error) {
    std::uint64_t total = 0;
    for (const BuildFile& f : files) total += f.size;
    Progress progress("Calcul des empreintes", files.size(), total);
    for (const BuildFile& f : files) {
        update::File entry;
        if (!hashFile(f.source, nullptr, [&](std::uint64_t n) { progress.addBytes(n); },
                      entry.sha256, entry.size, error))
            return false;
        progress.fileDone();
        manifest.files[f.path] = entry;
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
        Plan::Content c{update::contentPath(entry.sha256), entry.sha256, entry.size, f.source, f.path, false};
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

}  // namespace

int publishVersion(const VersionOptions& o) {
    const fs::path& server = o.write.server;
    update::Version version;
    std::string error;
    if (!checkVersionText(o.version, version, error)) return fail(error);
    if (!o.date.empty() && !update::isCalendarDate(o.date))
        return fail("« " + o.date + " » n'est pas une date réelle écrite AAAA-MM-JJ, comme 2024-05-17");
    std::uint64_t number = 0;
    if (!o.number.empty() && !update::parseDecimal(o.number, 9, number))
        return fail("le numéro de manifeste « " + o.number + " » doit être un nombre de 0 à 999999999");

    std::string notes;
    bool exists = false;
    if (!o.notes.empty()) {
        if (!readText(o.notes, update::textLimit, notes, exists, error)) return fail(error);
        if (!exists) return fail("impossible de lire les notes " + o.notes.u8string());
        if (!isUtf8(notes))
            return fail("les notes " + o.notes.u8string() + " ne sont pas du texte UTF-8");
        for (const std::string& markup : markdownIn(notes)) warn(markup);
    }

    if (isWithin(server, o.build))
        return fail("le dossier serveur " + server.u8string() +
                    " est dans le dossier de build : il serait publié avec lui");
    std::vector<BuildFile> files;
    std::vector<std::string> faults;
    if (!listBuild(o.build, files, faults, error)) return fail(error);
    if (!faults.empty()) {
        faults.push_back(counted(faults.size(), "défaut", "défauts") + " dans " +
                         o.build.u8string() + " : rien n'a été publié");
        return fail(faults);
    }
    if (files.empty()) return fail(o.build.u8string() + " ne contient aucun fichier");
    bool game = false;  // Windows finds "Sylva.EXE" as well
    for (const BuildFile& f : files) game = game || update::lowered(f.path) == update::gameFileName;
    if (!game && !o.allowNoGame)
        return fail("le build n'a pas de sylva.exe à sa racine : le lanceur ne pourrait pas "
                    "démarrer cette version (--allow-no-game la publie quand même)");
    if (!game)
        warn("le build n'a pas de sylva.exe à sa racine, le lanceur ne pourra pas démarrer "
             "cette version");
    std::optional<Signer> signer;  // checked now, made again under the lock
    if (!prepareSigner(server, o.write.key, o.write.days, signer, error)) return fail(error);
    update::Manifest manifest;
    if (!hashBuild(files, manifest, error)) return fail(error);

    ServerLock lock;
    std::error_code ec;
    if (!o.write.dryRun && !fs::is_directory(server, ec)) {
        Changes ignored;  // the folder stays: it holds the lock from now on
        if (!makeFolder(server, ignored, error)) return fail(error);
    }
    ServerState state;
    if (!lockServer(o.write, lock, error) || !readServer(server, state, error)) return fail(error);

    // What was published stays unless an option replaces it.
    const update::Version* listed = nullptr;
    for (const update::Version& v : state.list)
        if (v.text == version.text && !listed) listed = &v;
    const auto old = state.manifests.find(version.text);
    const bool hadManifest = old != state.manifests.end() && old->second.readable;
    std::vector<std::string> kept;
    std::string date = o.date;
    if (date.empty() && listed) {
        date = listed->date;
        kept.push_back("date gardée");
    }
    if (date.empty()) date = today();
    if (!o.number.empty()) {
        manifest.version = static_cast<std::int32_t>(number);
    } else if (hadManifest) {
        manifest.version = old->second.manifest.version;
        kept.push_back("numéro " + std::to_string(manifest.version) + " gardé");
    } else if (old != state.manifests.end()) {
        warn("l'ancien manifeste de " + version.text + " est illisible : son numéro est remplacé par 0");
    }
    bool notesKept = false;
    if (o.notes.empty()) {
        notesKept = fs::is_regular_file(notesOf(server, version.text), ec);
        if (notesKept) kept.push_back("notes gardées");
    }

    // The version line last: a server manifest cut short never parses.
    const std::string manifestText = update::writeVersionLast(manifest);
    update::Manifest reread;
    if (!update::parse(manifestText, reread) || !(reread == manifest))
        return fail("le manifeste écrit ne se relit pas à l'identique");
    if (manifestText.size() > update::manifestLimit)
        return fail("le manifeste ferait " + bytesText(manifestText.size()) + ", plus que les " +
                    bytesText(update::manifestLimit) + " que lit le lanceur");

    std::vector<update::Version> newList;
    for (const update::Version& entry : state.list) {
        if (entry.text != version.text) {
            newList.push_back(entry);
        } else if (&entry == listed) {  // a repeated line of the same version goes
            newList.push_back(entry);
            newList.back().date = date;
        }
    }
    if (!listed) {
        version.date = date;
        newList.push_back(version);
    }
    const std::string list = update::writeVersions(newList);
    if (list.size() > update::textLimit)
        return fail("versions.txt ferait " + bytesText(list.size()) + ", plus que les " +
                    bytesText(update::textLimit) + " que lit le lanceur");

    Plan plan;
    addLeftovers(server, plan);
    for (const char* folder : {update::contentsFolder, update::manifestsFolder})
        if (!fs::is_directory(server / folder, ec)) plan.folders.push_back(folder);
    if (!planContents(server, files, manifest, state, o.check, plan, error)) return fail(error);
    ServerState after = state;
    after.manifests[version.text] = StoredManifest{true, manifest, {}};
    UsageRecord record = state.record;
    record.versions.erase(version.text);
    addRecord(state, record, contentsUsedBy(state, state.list), contentsUsedBy(after, newList),
              plan);
    plan.writes.push_back(Plan::Write{update::manifestPath(version.text), manifestText});
    if (!o.notes.empty()) plan.writes.push_back(Plan::Write{update::notesPath(version.text), notes});
    plan.writes.push_back(Plan::Write{update::versionsListPath, list});
    if (!signPlan(o.write, "", plan, error) || !carryOut(o.write, plan, error)) return fail(error);

    std::uint64_t total = 0, added = 0, addedBytes = 0, repaired = 0;
    for (const auto& entry : manifest.files) total += entry.second.size;
    for (const Plan::Content& c : plan.contents) {
        ++(c.repair ? repaired : added);
        if (!c.repair) addedBytes += c.size;
    }
    std::string summary = "Version " + version.text + " du " + date +
                          (listed ? (o.write.dryRun ? " serait publiée à nouveau" : " publiée à nouveau")
                                  : (o.write.dryRun ? " serait publiée" : " publiée"));
    if (!kept.empty()) {
        summary += " (";
        for (std::size_t i = 0; i < kept.size(); ++i) summary += (i ? ", " : "") + kept[i];
        summary += ")";
    }
    summary += " : " + counted(files.size(), "fichier", "fichiers") + ", " + bytesText(total) +
               ", " + counted(added, "contenu nouveau", "contenus nouveaux") + " (" +
               bytesText(addedBytes) + ")";
    if (repaired > 0) summary += ", " + counted(repaired, "contenu abîmé réécrit", "contenus abîmés réécrits");
    return finish(o.write, plan, summary + ".",
                  JsonObject()
                      .add("version", version.text)
                      .add("date", date)
                      .add("number", static_cast<std::uint64_t>(manifest.version))
                      .add("republished", listed != nullptr)
                      .add("notesKept", notesKept)
                      .add("files", static_cast<std::uint64_t>(files.size()))
                      .add("bytes", total)
                      .add("newContents", added)
                      .add("repairedContents", repaired)
                      .add("newBytes", addedBytes));
}

int setServerVersion(const WriteOptions& o, const std::string& text) {
    update::Version version;
    std::string error;
    if (!checkVersionText(text, version, error)) return fail(error);
    const auto notListed = [&] {
        return fail("la version " + text + " n'est pas dans " + versionsListOf(o.server).u8string() +
                    " : publiez-la d'abord avec « sylvaran-publish version »");
    };
    std::error_code ec;
    if (!fs::is_regular_file(versionsListOf(o.server), ec)) return notListed();
    ServerLock lock;
    ServerState state;
    if (!lockServer(o, lock, error) || !readServer(o.server, state, error)) return fail(error);
    if (!lists(state.list, text)) return notListed();
    Plan plan;
    addLeftovers(o.server, plan);
    plan.writes.push_back(Plan::Write{update::serverFilePath, text + "\n"});
    if (!signPlan(o, "", plan, error) || !carryOut(o, plan, error)) return fail(error);
    return finish(o, plan,
                  (o.dryRun ? "Le serveur de jeu annoncerait la version "
                            : "Le serveur de jeu annonce maintenant la version ") + text + ".",
                  JsonObject().add("version", text));
}

int publishLauncher(const WriteOptions& o, const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(file, ec)))
        return fail("impossible de lire " + file.u8string() + " : ce n'est pas un fichier");
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec) return fail("impossible de lire " + file.u8string());
    if (size == 0) return fail(file.u8string() + " est vide");
    if (size > update::launcherLimit)
        return fail(file.u8string() + " fait " + bytesText(size) +
                    " : le lanceur refuse un fichier de plus de " +
                    bytesText(update::launcherLimit));

    std::string digest, error, launcher;
    std::optional<Signer> signer;  // checked now, made again under the lock
    if (!prepareSigner(o.server, o.key, o.days, signer, error)) return fail(error);
    if (signer && (!launcherVersionOf(file, launcher, error) || !carriesKey(file, *signer, error)))
        return fail(error);
    std::uint64_t hashed = 0;
    {
        Progress progress("Calcul de l'empreinte", 1, size);
        if (!hashFile(file, nullptr, [&](std::uint64_t n) { progress.addBytes(n); }, digest,
                      hashed, error))
            return fail(error);
    }
    if (hashed > update::launcherLimit) return fail(file.u8string() + " a changé pendant la publication");

    ServerLock lock;
    if (!o.dryRun && !fs::is_directory(o.server, ec)) {
        Changes ignored;  // the folder stays: it holds the lock from now on
        if (!makeFolder(o.server, ignored, error)) return fail(error);
    }
    if (!lockServer(o, lock, error)) return fail(error);
    // The file first: a launcher that reads the old digest meanwhile finds the
    // new file does not match it, drops it and tries again at its next start.
    Plan plan;
    addLeftovers(o.server, plan);
    plan.contents.push_back(
        Plan::Content{update::launcherFilePath, digest, hashed, file, "le lanceur", false});
    plan.writes.push_back(Plan::Write{update::launcherTextPath, digest + "\n"});
    if (!signPlan(o, launcher, plan, error) || !carryOut(o, plan, error)) return fail(error);
    return finish(o, plan,
                  std::string(o.dryRun ? "Lanceur à publier : " : "Lanceur publié : ") +
                      bytesText(hashed) + ", empreinte " + digest + ".",
                  JsonObject().add("bytes", hashed).add("digest", digest));
}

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
    if (readText(serverFileOf(o.server), update::textLimit, serverText, exists, error) && exists &&
        update::serverVersionIn(serverText) == text)
        return fail("la version " + text +
                    " est celle du serveur de jeu (server.txt) : annoncez-en une autre avec "
                    "« sylvaran-publish server » avant de la retirer");

    std::vector<update::Version> newList;
    for (const update::Version& v : state.list)
        if (v.text != text) newList.push_back(v);
    Plan plan;
    addLeftovers(o.server, plan);
    UsageRecord record = state.record;
    if (state.manifests.count(text)) record.versions[text] = secondsNow();
    addRecord(state, record, contentsUsedBy(state, state.list), contentsUsedBy(state, newList),
              plan);
    plan.writes.push_back(Plan::Write{update::versionsListPath, update::writeVersions(newList)});
    if (!signPlan(o, "", plan, error) || !carryOut(o, plan, error)) return fail(error);
    return finish(o, plan,
                  "Version " + text + (o.dryRun ? " à retirer" : " retirée") +
                      " de versions.txt ; son manifeste, ses notes et ses contenus restent "
                      "jusqu'à ce que « sylvaran-publish clean » les juge inutiles.",
                  JsonObject().add("version", text));
}

int cleanServer(const WriteOptions& o, unsigned keepDays) {
    std::error_code ec;
    if (!fs::is_directory(o.server, ec)) return fail(o.server.u8string() + " n'est pas un dossier");
    if (!fs::exists(versionsListOf(o.server), ec))
        return fail(o.server.u8string() + " n'a pas de versions.txt : ce n'est pas un dossier serveur");
    ServerLock lock;
    ServerState state;
    std::string error;
    if (!lockServer(o, lock, error) || !readServer(o.server, state, error))
        return fail(error + " ; clean ne supprime rien");
    for (const auto& [text, stored] : state.manifests)
        if (!stored.readable)
            return fail(update::manifestPath(text) +
                        " est illisible : clean ne supprime rien tant qu'un manifeste ne se lit pas");

    const std::int64_t now = secondsNow();
    const std::int64_t keep = static_cast<std::int64_t>(keepDays) * 86400;
    const auto recent = [&](const std::map<std::string, std::int64_t>& when, const std::string& key) {
        const auto found = when.find(key);
        return found != when.end() && now - found->second < keep;
    };
    Plan plan;
    addLeftovers(o.server, plan);
    // A temporary copy of a content counts with the unused contents, as before.
    const std::string contents = update::contentPath("");
    std::vector<Plan::Removal> leftovers;
    for (const Plan::Removal& r : plan.leftovers)
        (r.name.compare(0, contents.size(), contents) == 0 ? plan.removals : leftovers).push_back(r);
    plan.leftovers = leftovers;

    // Every manifest names what it uses, listed or not, except those of
    // versions unpublished long enough ago: they go first.
    UsageRecord record = state.record;
    std::set<std::string> used;
    std::size_t versionsRemoved = 0;
    std::vector<Plan::Removal> manifestRemovals;
    for (const auto& [text, stored] : state.manifests) {
        const bool gone = !lists(state.list, text) && record.versions.count(text) &&
                          !recent(record.versions, text);
        if (!gone) {
            for (const auto& entry : stored.manifest.files) used.insert(entry.second.sha256);
            continue;
        }
        ++versionsRemoved;
        record.versions.erase(text);
        // Each file, then its signature.
        for (const std::string& name : {update::manifestPath(text), update::manifestPath(text) + ".sig",
                                        update::notesPath(text), update::notesPath(text) + ".sig"}) {
            const fs::path file = placeOf(o.server, name);
            if (fs::is_regular_file(file, ec))
                manifestRemovals.push_back(Plan::Removal{name, fs::file_size(file, ec)});
        }
    }
    for (auto it = record.versions.begin(); it != record.versions.end();)
        it = state.manifests.count(it->first) && !lists(state.list, it->first)
                 ? std::next(it)
                 : record.versions.erase(it);

    std::size_t keptCount = 0;
    std::uint64_t keptBytes = 0;
    std::vector<Plan::Removal> contentRemovals = plan.removals;
    std::set<std::string> stored;
    for (fs::directory_iterator it(contentsOf(o.server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        if (!update::isDigest(name) || !fs::is_regular_file(it->symlink_status(ec))) continue;
        stored.insert(name);
        if (used.count(name)) continue;
        const std::uint64_t size = fs::file_size(it->path(), ec);
        if (recent(record.contents, name)) {
            ++keptCount;
            keptBytes += size;
        } else {
            contentRemovals.push_back(Plan::Removal{update::contentPath(name), size});
            record.contents.erase(name);
        }
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        return fail("impossible de parcourir " + contentsOf(o.server).u8string());
    for (auto it = record.contents.begin(); it != record.contents.end();)
        it = stored.count(it->first) && !used.count(it->first) ? std::next(it)
                                                                : record.contents.erase(it);

    plan.removals = manifestRemovals;
    plan.removals.insert(plan.removals.end(), contentRemovals.begin(), contentRemovals.end());
    const std::string text = recordText(record);
    if (text != recordText(state.record))
        plan.writes.push_back(Plan::Write{recordPath, text});
    if (!carryOut(o, plan, error)) return fail(error);

    std::uint64_t freed = 0;
    for (const Plan::Removal& r : contentRemovals) freed += r.size;
    std::string summary =
        counted(contentRemovals.size(), o.dryRun ? "contenu inutilisé à supprimer" : "contenu inutilisé supprimé",
                o.dryRun ? "contenus inutilisés à supprimer" : "contenus inutilisés supprimés") +
        " (" + bytesText(freed) + ")";
    if (keptCount > 0)
        summary += ", " + counted(keptCount, "gardé", "gardés") + " (" + bytesText(keptBytes) +
                   ", utilisés il y a moins de " + counted(keepDays, "jour", "jours") + ")";
    if (versionsRemoved > 0)
        summary += ", " + counted(versionsRemoved, "version retirée effacée", "versions retirées effacées");
    if (!plan.leftovers.empty())
        summary += ", " + counted(plan.leftovers.size(), "fichier temporaire supprimé",
                                  "fichiers temporaires supprimés");
    return finish(o, plan, summary + ".",
                  JsonObject()
                      .add("removedContents", static_cast<std::uint64_t>(contentRemovals.size()))
                      .add("freedBytes", freed)
                      .add("keptContents", static_cast<std::uint64_t>(keptCount))
                      .add("keptBytes", keptBytes)
                      .add("keepDays", static_cast<std::uint64_t>(keepDays))
                      .add("removedVersions", static_cast<std::uint64_t>(versionsRemoved)));
}

}  // namespace publish
