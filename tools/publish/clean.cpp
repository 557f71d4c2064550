// sylvaran-publish clean: checks that every manifest reads, then under the
// lock plans the removal of the manifests and notes of versions unpublished
// long enough ago, then of the contents no remaining manifest names and no
// listed manifest named recently, carries it out and summarises.

#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "tools/publish/chunk_indexes.h"
#include "tools/publish/layout.h"
#include "tools/publish/report.h"
#include "tools/publish/store.h"
#include "tools/publish/wording.h"
#include "tools/publish/writing.h"
#include "update/protocol.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// Whether `when` holds `key` from less than `keep` seconds before `now`.
struct Recency {
    std::int64_t now, keep;
    bool operator()(const std::map<std::string, std::int64_t>& when, const std::string& key) const {
        const auto found = when.find(key);
        return found != when.end() && now - found->second < keep;
    }
};

// What clean removes and keeps, for the plan and the summary.
struct Cleaning {
    UsageRecord record;                      // the record after the removals
    std::set<std::string> used;              // contents a remaining manifest names
    std::size_t versionsRemoved = 0;
    std::vector<Plan::Removal> manifestRemovals, contentRemovals;
    std::vector<Plan::Removal> indexRemovals;  // the chunk indexes of contents that go
    std::size_t keptCount = 0;
    std::uint64_t keptBytes = 0;
};

// A temporary copy of a content counts with the unused contents, as before:
// it moves from the plan's leftovers to the content removals.
void takeContentLeftovers(Plan& plan, Cleaning& c) {
    const std::string contents = update::contentPath("");
    std::vector<Plan::Removal> leftovers;
    for (const Plan::Removal& r : plan.leftovers)
        (r.name.compare(0, contents.size(), contents) == 0 ? c.contentRemovals : leftovers)
            .push_back(r);
    plan.leftovers = leftovers;
}

// Every manifest names what it uses, listed or not, except those of versions
// unpublished long enough ago: their files go, each before its signature.
void planVersionRemovals(const fs::path& server, const ServerState& state, const Recency& recent,
                         Cleaning& c) {
    std::error_code ec;
    for (const auto& [text, stored] : state.manifests) {
        const bool gone = !lists(state.list, text) && c.record.versions.count(text) &&
                          !recent(c.record.versions, text);
        if (!gone) {
            for (const auto& entry : stored.manifest.files) c.used.insert(entry.second.sha256);
            continue;
        }
        ++c.versionsRemoved;
        c.record.versions.erase(text);
        for (const std::string& name : {update::manifestPath(text), update::manifestPath(text) + ".sig",
                                        update::notesPath(text), update::notesPath(text) + ".sig"}) {
            const fs::path file = placeOf(server, name);
            if (fs::is_regular_file(file, ec))
                c.manifestRemovals.push_back(Plan::Removal{name, fs::file_size(file, ec)});
        }
    }
    for (auto it = c.record.versions.begin(); it != c.record.versions.end();)
        it = state.manifests.count(it->first) && !lists(state.list, it->first)
                 ? std::next(it)
                 : c.record.versions.erase(it);
}

// The stored contents that no remaining manifest names: kept while a listed
// manifest used them recently, removed otherwise.
bool planContentRemovals(const fs::path& server, const Recency& recent, Cleaning& c,
                         std::string& error) {
    std::error_code ec;
    std::set<std::string> stored;
    std::map<std::string, std::uint64_t> indexes;  // by their content's digest
    for (fs::directory_iterator it(contentsOf(server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        std::string indexed;
        if (isIndexName(name, indexed) && fs::is_regular_file(it->symlink_status(ec)))
            indexes[indexed] = fs::file_size(it->path(), ec);
        if (!update::isDigest(name) || !fs::is_regular_file(it->symlink_status(ec))) continue;
        stored.insert(name);
        if (c.used.count(name)) continue;
        const std::uint64_t size = fs::file_size(it->path(), ec);
        if (recent(c.record.contents, name)) {
            ++c.keptCount;
            c.keptBytes += size;
        } else {
            c.contentRemovals.push_back(Plan::Removal{update::contentPath(name), size});
            c.record.contents.erase(name);
        }
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
        error = "impossible de parcourir " + contentsOf(server).u8string();
        return false;
    }
    // An index goes with its content, and before it; one whose content is
    // gone goes too.
    std::set<std::string> removed;
    for (const Plan::Removal& r : c.contentRemovals) removed.insert(r.name);
    for (const auto& [digest, size] : indexes)
        if (removed.count(update::contentPath(digest)) || !stored.count(digest))
            c.indexRemovals.push_back(Plan::Removal{update::chunkIndexPath(digest), size});
    for (auto it = c.record.contents.begin(); it != c.record.contents.end();)
        it = stored.count(it->first) && !c.used.count(it->first) ? std::next(it)
                                                                  : c.record.contents.erase(it);
    return true;
}

int cleanSummary(const WriteOptions& o, unsigned keepDays, const Cleaning& c, const Plan& plan) {
    std::uint64_t freed = 0;
    for (const Plan::Removal& r : c.contentRemovals) freed += r.size;
    for (const Plan::Removal& r : c.indexRemovals) freed += r.size;
    std::string summary =
        counted(c.contentRemovals.size(),
                o.dryRun ? "contenu inutilisé à supprimer" : "contenu inutilisé supprimé",
                o.dryRun ? "contenus inutilisés à supprimer" : "contenus inutilisés supprimés") +
        " (" + bytesText(freed) + ")";
    if (c.keptCount > 0)
        summary += ", " + counted(c.keptCount, "gardé", "gardés") + " (" + bytesText(c.keptBytes) +
                   ", utilisés il y a moins de " + counted(keepDays, "jour", "jours") + ")";
    if (c.versionsRemoved > 0)
        summary += ", " + counted(c.versionsRemoved, "version retirée effacée",
                                  "versions retirées effacées");
    if (!plan.leftovers.empty())
        summary += ", " + counted(plan.leftovers.size(), "fichier temporaire supprimé",
                                  "fichiers temporaires supprimés");
    return finish(o, plan, summary + ".",
                  JsonObject()
                      .add("removedContents", static_cast<std::uint64_t>(c.contentRemovals.size()))
                      .add("freedBytes", freed)
                      .add("keptContents", static_cast<std::uint64_t>(c.keptCount))
                      .add("keptBytes", c.keptBytes)
                      .add("keepDays", static_cast<std::uint64_t>(keepDays))
                      .add("removedVersions", static_cast<std::uint64_t>(c.versionsRemoved)));
}

}  // namespace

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

    const Recency recent{secondsNow(), static_cast<std::int64_t>(keepDays) * 86400};
    Plan plan;
    Cleaning c;
    c.record = state.record;
    addLeftovers(o.server, plan);
    takeContentLeftovers(plan, c);
    planVersionRemovals(o.server, state, recent, c);
    if (!planContentRemovals(o.server, recent, c, error)) return fail(error);
    plan.removals = c.manifestRemovals;
    plan.removals.insert(plan.removals.end(), c.indexRemovals.begin(), c.indexRemovals.end());
    plan.removals.insert(plan.removals.end(), c.contentRemovals.begin(), c.contentRemovals.end());
    const std::string text = recordText(c.record);
    if (text != recordText(state.record)) plan.writes.push_back(Plan::Write{recordPath, text});
    if (!carryOut(o, plan, error) || !checkWritten(o, plan, error, c.used)) return fail(error);
    return cleanSummary(o, keepDays, c, plan);
}

}  // namespace publish
