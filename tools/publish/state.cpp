/*
 * Loads a server folder into one ServerState and maintains the record of when contents fell out of
 * use. readServer takes the list, then the record, then scans the manifests, and a fault in either
 * of the first two ends it early. contentsUsedBy reduces a list of versions to the digests their
 * manifests name; noteUse compares two such sets, from before and after a change. recordText
 * writes the record in the form parseRecord reads back.
 */
#include "tools/publish/state.h"

#include <ctime>
#include <system_error>

#include "tools/publish/layout.h"
#include "tools/publish/store.h"
#include "update/protocol.h"
#include "update/lines.h"
#include "update/numbers.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// One bad line refuses the whole record, though entries read before it are already in `record`. If
// a name appears twice, the last line wins.
bool parseRecord(const std::string& text, UsageRecord& record) {
    update::LineReader lines(text);
    std::string line;
    while (lines.next(line)) {
        if (line.empty()) continue;
        const std::size_t a = line.find(' ');
        // A missing first space carries npos into `b`, so the single test below covers both.
        // "version 1.4 90" gives a = 7 and b = 11, hence the name "1.4" and the seconds "90".
        const std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos) return false;
        const std::string kind = line.substr(0, a), name = line.substr(a + 1, b - a - 1),
                          seconds = line.substr(b + 1);
        std::uint64_t read = 0;
        if (!update::parseDecimal(seconds, 18, read)) return false;
        const std::int64_t when = static_cast<std::int64_t>(read);
        update::Version v;
        if (kind == "content" && update::isDigest(name))
            record.contents[name] = when;
        else if (kind == "version" && update::parseVersion(name, v))
            record.versions[name] = when;
        else
            return false;
    }
    return true;
}

}  // namespace

fs::path recordOf(const fs::path& server) { return placeOf(server, recordPath); }

std::int64_t secondsNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool readServer(const fs::path& server, ServerState& state, std::string& error) {
    state = ServerState();
    std::string text;
    // An absent list is no failure: readText leaves the text empty, and `listed` tells that case
    // from an empty file.
    if (!readText(versionsListOf(server), update::textLimit, text, state.listed, error)) return false;
    if (!update::parseVersions(text, state.list)) {
        error = versionsListOf(server).u8string() +
                " est illisible pour le lanceur : corrigez-le d'abord (verify montre la ligne "
                "fautive)";
        return false;
    }
    bool exists = false;
    if (!readText(recordOf(server), update::textLimit, text, exists, error)) return false;
    if (!parseRecord(text, state.record)) {
        error = recordOf(server).u8string() +
                " est illisible : ce fichier du publieur ne se modifie pas à la main";
        return false;
    }
    std::error_code ec;
    for (fs::directory_iterator it(manifestsOf(server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path& file = it->path();
        update::Version version;
        // Only the last extension counts, so "1.4.txt.sig" is passed over as ".sig", and so are
        // the ".md" notes.
        if (file.extension() != ".txt" || !update::parseVersion(file.stem().u8string(), version))
            continue;
        // The entry is created before the file is read, so a manifest that fails to parse still
        // shows up, with `readable` false.
        StoredManifest& stored = state.manifests[version.text];
        std::string ignored;
        stored.readable = readText(file, update::manifestLimit, text, exists, ignored) && exists &&
                          update::parse(text, stored.manifest);
        stored.written = fs::last_write_time(file, ec);
        // The loop condition and the test after it both look at `ec`; a failed date on one file
        // must not end the scan or pass for a folder error.
        ec.clear();
    }
    // A folder that does not exist yet simply holds no manifests.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        error = "impossible de parcourir " + manifestsOf(server).u8string();
        return false;
    }
    return true;
}

std::set<std::string> contentsUsedBy(const ServerState& state,
                                     const std::vector<update::Version>& list) {
    std::set<std::string> used;
    for (const update::Version& v : list) {
        const auto found = state.manifests.find(v.text);
        // A listed version without a stored manifest adds nothing.
        if (found == state.manifests.end()) continue;
        for (const auto& entry : found->second.manifest.files) used.insert(entry.second.sha256);
    }
    return used;
}

bool lists(const std::vector<update::Version>& list, const std::string& version) {
    for (const update::Version& v : list)
        if (v.text == version) return true;
    return false;
}

std::string recordText(const UsageRecord& record) {
    std::string text;
    for (const auto& [digest, when] : record.contents)
        text += "content " + digest + " " + std::to_string(when) + "\n";
    for (const auto& [version, when] : record.versions)
        text += "version " + version + " " + std::to_string(when) + "\n";
    return text;
}

void noteUse(UsageRecord& record, const std::set<std::string>& before,
             const std::set<std::string>& after, std::int64_t now) {
    // emplace keeps an earlier date: a digest recorded at 100 and dropped again at 200 stays at
    // 100.
    for (const std::string& digest : before)
        if (after.count(digest) == 0) record.contents.emplace(digest, now);
    for (const std::string& digest : after) record.contents.erase(digest);
}

}  // namespace publish
