/*
 * Carries out a Plan on a server folder, and describes the same Plan as sentences or JSON without
 * touching the disk. apply goes through leftovers, folders, contents, whole files and removals in
 * that order, and a failed step keeps the later ones from starting. One Changes object passes
 * through the folder, content and file steps, so that a failure in any of them can be undone as a
 * whole; leftovers and removals stay outside it.
 */
#include "tools/publish/plan.h"

#include <system_error>

#include "tools/publish/layout.h"
#include "tools/publish/wording.h"
#include "tools/publish/progress.h"
#include "tools/publish/store.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

bool remove(const fs::path& server, const Plan::Removal& r, std::string& error) {
    std::error_code ec;
    // Removing a file that is already gone sets no error, so it counts as done; only a real
    // failure gives the sentence.
    fs::remove(placeOf(server, r.name), ec);
    if (!ec) return true;
    error = "impossible de supprimer " + placeOf(server, r.name).u8string();
    return false;
}

}  // namespace

void addLeftovers(const fs::path& server, Plan& plan) {
    for (const std::string& name : leftoversIn(server)) {
        std::error_code ec;
        const std::uint64_t size = fs::file_size(placeOf(server, name), ec);
        // On an error file_size returns the largest integer, not a size, so 0 stands in for it.
        // The leftover is still listed for deletion; only the size shown is affected.
        plan.leftovers.push_back(Plan::Removal{name, ec ? 0 : size});
    }
}

std::uint64_t contentBytes(const Plan& plan) {
    std::uint64_t total = 0;
    for (const Plan::Content& c : plan.contents) total += c.size;
    return total;
}

namespace {

// Every copy is written, then every copy flushed, then every copy moved into
// place: one flush of the disk serves them all. Each step is a phase of the
// progress line. On failure no temporary copy stays.
bool storeContents(const fs::path& server, const Plan& plan, Changes& changes,
                   std::string& error) {
    const std::uint64_t bytes = contentBytes(plan);
    // Temporary files exist for the plan's entries 0 to copied - 1; the later loops rely on this
    // range.
    std::size_t copied = 0;  // temporary files written
    bool ok = true;
    {
        Progress progress("Copie des contenus", plan.contents.size(), bytes);
        for (const Plan::Content& c : plan.contents) {
            ok = copyToTemporary(c.source, placeOf(server, c.name), c.digest, c.size,
                                 [&](std::uint64_t n) { progress.addBytes(n); }, error);
            if (!ok) break;  // that copy removed its own file
            ++copied;
            progress.fileDone();
        }
    }
    if (ok) {
        Progress progress("Écriture des contenus sur le disque", copied, bytes);
        // Nothing has been moved yet, so a failed flush leaves the stored contents as they were;
        // the loop at the end removes the temporary files.
        for (std::size_t i = 0; ok && i < copied; ++i) {
            ok = flushTemporary(placeOf(server, plan.contents[i].name), error);
            progress.addBytes(plan.contents[i].size);
            progress.fileDone();
        }
    }
    std::size_t moved = 0;
    std::vector<fs::path> folders;
    if (ok) {
        Progress progress("Mise en place des contenus", copied, bytes);
        for (; ok && moved < copied; ++moved) {
            const Plan::Content& c = plan.contents[moved];
            const fs::path target = placeOf(server, c.name);
            // Compares with the last folder only: neighbours in one folder share an entry, and a
            // folder met again later is listed twice, which costs just one more flush.
            if (folders.empty() || folders.back() != target.parent_path())
                folders.push_back(target.parent_path());
            ok = moveInPlace(target, changes, error, c.repair);
            // The break skips ++moved, so moved stays on the entry that failed and the cleanup
            // below starts with it.
            if (!ok) break;  // its temporary file is still there
            progress.addBytes(c.size);
            progress.fileDone();
        }
        // The moves themselves must reach the disk before writeFiles writes the files that name
        // these contents.
        if (ok)
            for (const fs::path& folder : folders) flushFolder(folder);
    }
    // With 5 copies and a failed move at index 2, entries 2 to 4 lose their temporary files here,
    // while 0 and 1 are left to undo in apply. After a failed copy or flush moved is 0, so all
    // written copies go; after a success the range is empty.
    for (std::size_t i = moved; i < copied; ++i)
        removeTemporaryOf(placeOf(server, plan.contents[i].name));
    return ok;
}

// The whole files, in order; the next file may name this one, so its move
// is on the disk before the next file's folder changes.
bool writeFiles(const fs::path& server, const Plan& plan, Changes& changes, std::string& error) {
    std::uint64_t bytes = 0;
    for (const Plan::Write& w : plan.writes) bytes += w.bytes.size();
    Progress progress("Écriture des manifestes et des listes", plan.writes.size(), bytes);
    for (std::size_t i = 0; i < plan.writes.size(); ++i) {
        const fs::path target = placeOf(server, plan.writes[i].name);
        if (!writeFile(target, plan.writes[i].bytes, changes, error)) return false;
        const bool last = i + 1 == plan.writes.size();
        // Writes in a row to one folder share a flush: for folders A, A, B, A is flushed after the
        // second write and B after the third.
        if (last || placeOf(server, plan.writes[i + 1].name).parent_path() != target.parent_path())
            flushFolder(target.parent_path());
        progress.addBytes(plan.writes[i].bytes.size());
        progress.fileDone();
    }
    return true;
}

// Removals come last and are not put back.
bool removeFiles(const fs::path& server, const Plan& plan, std::string& error) {
    if (plan.removals.empty()) return true;
    std::uint64_t bytes = 0;
    for (const Plan::Removal& r : plan.removals) bytes += r.size;
    Progress progress("Suppression", plan.removals.size(), bytes);
    for (const Plan::Removal& r : plan.removals) {
        // A failure stops here, and the files already deleted stay deleted.
        if (!remove(server, r, error)) return false;
        progress.addBytes(r.size);
        progress.fileDone();
    }
    // Both folders are flushed whichever of them lost files, so that the deletions last through a
    // power cut.
    flushFolder(manifestsOf(server));
    flushFolder(contentsOf(server));
    return true;
}

}  // namespace

bool apply(const fs::path& server, const Plan& plan, std::string& error) {
    // Leftovers are nobody's any more (the lock is held): they go first and
    // are not put back.
    for (const Plan::Removal& r : plan.leftovers)
        if (!remove(server, r, error)) return false;
    // Created after the leftovers are gone, so undo never hears of them.
    Changes changes;
    bool ok = true;
    // After a failure the loop still runs, but ok stops further folders from being made and keeps
    // the first error sentence.
    for (const std::string& folder : plan.folders)
        ok = ok && makeFolder(placeOf(server, folder), changes, error);
    // Without contents the call is skipped, so no empty copy phase is started. writeFiles runs
    // only once the contents are in place.
    ok = ok && (plan.contents.empty() || storeContents(server, plan, changes, error)) &&
         writeFiles(server, plan, changes, error);
    if (!ok) {
        undo(changes);
        return false;
    }
    // Outside the undo: the new files are complete by now, so a failed removal returns false but
    // leaves them in place, with some old files still beside them.
    return removeFiles(server, plan, error);
}

// Lists the changes in the order apply makes them; the folders to create are not mentioned.
std::vector<std::string> describe(const Plan& plan) {
    std::vector<std::string> lines;
    for (const Plan::Removal& r : plan.leftovers)
        lines.push_back("fichier temporaire supprimé : " + r.name + " (" + bytesText(r.size) + ")");
    for (const Plan::Content& c : plan.contents)
        lines.push_back(std::string(c.repair ? "contenu abîmé réécrit : " : "nouveau contenu : ") +
                        c.name + " (" + bytesText(c.size) + ", " + c.usedFor + ")");
    for (const Plan::Write& w : plan.writes)
        lines.push_back("écrit : " + w.name + " (" + bytesText(w.bytes.size()) + ")");
    for (const Plan::Removal& r : plan.removals)
        lines.push_back("supprimé : " + r.name + " (" + bytesText(r.size) + ")");
    return lines;
}

JsonArray changesJson(const Plan& plan) {
    JsonArray changes;
    // For the three kinds that share one shape; contents are built separately because they carry a
    // fourth key.
    const auto add = [&](const char* action, const std::string& path, std::uint64_t bytes) {
        changes.add(JsonObject().add("action", action).add("path", path).add("bytes", bytes));
    };
    for (const Plan::Removal& r : plan.leftovers) add("remove-leftover", r.name, r.size);
    // Each content names the build file it came from, as describe does.
    for (const Plan::Content& c : plan.contents)
        changes.add(JsonObject()
                        .add("action", c.repair ? "repair-content" : "add-content")
                        .add("path", c.name)
                        .add("bytes", c.size)
                        .add("file", c.file));
    for (const Plan::Write& w : plan.writes)
        add("write", w.name, static_cast<std::uint64_t>(w.bytes.size()));
    for (const Plan::Removal& r : plan.removals) add("remove", r.name, r.size);
    return changes;
}

}  // namespace publish
