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
        plan.leftovers.push_back(Plan::Removal{name, ec ? 0 : size});
    }
}

std::uint64_t contentBytes(const Plan& plan) {
    std::uint64_t total = 0;
    for (const Plan::Content& c : plan.contents) total += c.size;
    return total;
}

bool apply(const fs::path& server, const Plan& plan, std::string& error) {
    // Leftovers are nobody's any more (the lock is held): they go first and
    // are not put back.
    for (const Plan::Removal& r : plan.leftovers)
        if (!remove(server, r, error)) return false;

    Changes changes;
    bool ok = true;
    for (const std::string& folder : plan.folders)
        ok = ok && makeFolder(placeOf(server, folder), changes, error);
    if (ok && !plan.contents.empty()) {
        // Every copy is written, then every copy flushed, then every copy
        // moved into place: one flush of the disk serves them all.
        std::size_t copied = 0;  // temporary files written
        {
            Progress progress("Copie des contenus", plan.contents.size(), contentBytes(plan));
            for (const Plan::Content& c : plan.contents) {
                ok = copyToTemporary(c.source, placeOf(server, c.name), c.digest, c.size,
                                     [&](std::uint64_t n) { progress.addBytes(n); }, error);
                if (!ok) break;  // that copy removed its own file
                ++copied;
                progress.fileDone();
            }
        }
        for (std::size_t i = 0; ok && i < copied; ++i)
            ok = flushTemporary(placeOf(server, plan.contents[i].name), error);
        std::size_t moved = 0;
        std::vector<fs::path> folders;
        for (; ok && moved < copied; ++moved) {
            const Plan::Content& c = plan.contents[moved];
            const fs::path target = placeOf(server, c.name);
            if (folders.empty() || folders.back() != target.parent_path())
                folders.push_back(target.parent_path());
            ok = moveInPlace(target, changes, error, c.repair);
            if (!ok) break;  // its temporary file is still there
        }
        for (std::size_t i = moved; i < copied; ++i)
            removeTemporaryOf(placeOf(server, plan.contents[i].name));
        if (ok)
            for (const fs::path& folder : folders) flushFolder(folder);
    }
    for (std::size_t i = 0; ok && i < plan.writes.size(); ++i) {
        const fs::path target = placeOf(server, plan.writes[i].name);
        ok = writeFile(target, plan.writes[i].bytes, changes, error);
        // The next file may name this one: its move must be on the disk first.
        const bool last = i + 1 == plan.writes.size();
        if (ok && (last || placeOf(server, plan.writes[i + 1].name).parent_path() != target.parent_path()))
            flushFolder(target.parent_path());
    }
    if (!ok) {
        undo(changes);
        return false;
    }
    for (const Plan::Removal& r : plan.removals)
        if (!remove(server, r, error)) return false;
    if (!plan.removals.empty()) {
        flushFolder(manifestsOf(server));
        flushFolder(contentsOf(server));
    }
    return true;
}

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
    const auto add = [&](const char* action, const std::string& path, std::uint64_t bytes) {
        changes.add(JsonObject().add("action", action).add("path", path).add("bytes", bytes));
    };
    for (const Plan::Removal& r : plan.leftovers) add("remove-leftover", r.name, r.size);
    for (const Plan::Content& c : plan.contents)
        add(c.repair ? "repair-content" : "add-content", c.name, c.size);
    for (const Plan::Write& w : plan.writes)
        add("write", w.name, static_cast<std::uint64_t>(w.bytes.size()));
    for (const Plan::Removal& r : plan.removals) add("remove", r.name, r.size);
    return changes;
}

}  // namespace publish
