/*
 * Loads a server folder into one ServerState and reports from it, as French lines on stdout or as
 * one JSON object. Both commands go the same way: refuse a path that is no folder, call
 * readServer, work out rows and totals from the manifests it gave, then print in the form
 * jsonOutput() asks for. The listing also reads the announced game version, the launcher and the
 * signature dates. An unreadable manifest is only a word in a row of the listing, but it ends a
 * comparison, which needs the file tables of both versions.
 */
#include "tools/publish/listing.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <system_error>

#include "tools/publish/json.h"
#include "tools/publish/launcher_exe.h"
#include "tools/publish/layout.h"
#include "tools/publish/signature_check.h"
#include "tools/publish/wording.h"
#include "tools/publish/report.h"
#include "tools/publish/state.h"
#include "tools/publish/store.h"
#include "update/calendar.h"
#include "update/protocol.h"
#include "update/signature.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// What a text file of the server folder announces, read as the launcher
// reads it; empty when it is absent or announces nothing.
std::string announced(const fs::path& file, std::string (*reading)(const std::string&)) {
    // A failed read and a missing file both give "", and the text of `error` is dropped: the
    // listing then shows the item as not announced instead of failing as a whole.
    std::string text, error;
    bool exists = false;
    if (!readText(file, update::textLimit, text, exists, error) || !exists) return "";
    return reading(text);
}

// The width counts bytes, so columns line up only for ASCII text. The sizes are unsigned: without
// the test, a text longer than `width` would wrap round to a huge count of spaces. With width 15,
// "1.5.0" gets 10 spaces.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text += std::string(width - text.size(), ' ');
    return text;
}

}  // namespace

int listServer(const fs::path& server) {
    // The overload with an error code does not throw: a path that cannot be examined gives false
    // and ends in the same sentence as one that is no folder.
    std::error_code ec;
    if (!fs::is_directory(server, ec)) return fail(server.u8string() + " n'est pas un dossier");
    ServerState state;
    std::string error;
    if (!readServer(server, state, error)) return fail(error);
    if (!state.listed)
        return fail(server.u8string() + " n'a pas de versions.txt : ce n'est pas un dossier serveur");
    // Sorts a copy, so the state keeps the order it was read in. The sort is stable: entries that
    // rank equal stay in their order in `state.list`.
    std::vector<update::Version> list = state.list;
    std::stable_sort(list.begin(), list.end(), update::ranksBefore);
    const std::string game = announced(serverFileOf(server), update::serverVersionIn);
    const std::string launcher = announced(launcherTextOf(server), update::launcherDigestIn);
    // The executable is looked at only when launcher.txt announces a digest. An empty version
    // beside a digest is shown as null or "inconnue", not as a failure.
    const std::string launcherVersion = launcher.empty() ? "" : versionOfLauncher(launcherFileOf(server));
    std::vector<std::string> listedTexts;
    for (const update::Version& v : list) listedTexts.push_back(v.text);
    const std::vector<SignatureExpiry> expiries = signatureExpiries(server, listedTexts);

    JsonArray versions;
    for (const update::Version& v : list) {
        // A listed version has one of three states: no entry in the map (absent), an entry that
        // could not be read (illisible), or a readable one (ok). Only the last has totals; for the
        // others the zeros below are never shown.
        const auto found = state.manifests.find(v.text);
        const bool readable = found != state.manifests.end() && found->second.readable;
        std::uint64_t bytes = 0, files = 0;
        if (readable)
            for (const auto& entry : found->second.manifest.files) {
                bytes += entry.second.size;
                ++files;
            }
        const char* manifest = readable ? "ok" : found == state.manifests.end() ? "absent" : "illisible";
        if (jsonOutput()) {
            JsonObject row;
            row.add("version", v.text).add("date", v.date).add("manifest", manifest);
            if (readable)
                row.add("files", files).add("bytes", bytes).add(
                    "number", static_cast<std::uint64_t>(found->second.manifest.version));
            versions.add(row.add("server", v.text == game));
            continue;
        }
        // Three numbers of up to four digits and two dots take at most 14 characters, so a width
        // of 15 still leaves a space before the date.
        std::cout << padded(v.text, 15) << v.date << "  "
                  << (readable ? padded(counted(files, "fichier", "fichiers"), 16) +
                                     bytesText(bytes)
                               : std::string("manifeste ") + manifest)
                  << (v.text == game ? "  (serveur de jeu)" : "") << "\n";
    }
    if (jsonOutput()) {
        JsonObject fields;
        fields.add("versions", versions);
        // What is not announced becomes a JSON null, so a reader of the output need not tell an
        // empty string from a real value.
        game.empty() ? fields.addNull("serverVersion") : fields.add("serverVersion", game);
        launcher.empty() ? fields.addNull("launcherDigest") : fields.add("launcherDigest", launcher);
        launcherVersion.empty() ? fields.addNull("launcherVersion")
                                : fields.add("launcherVersion", launcherVersion);
        JsonArray signatures;
        for (const SignatureExpiry& e : expiries)
            signatures.add(JsonObject().add("path", e.path).add("expires",
                                                               update::expiryText(e.expires)));
        return finishJson(true, fields.add("signatures", signatures));
    }
    std::cout << counted(list.size(), "version publiée", "versions publiées") << ". Serveur de jeu : "
              << (game.empty() ? "non annoncé" : game) << ". Lanceur : "
              << (launcher.empty() ? "non publié"
                                   : "version " + (launcherVersion.empty() ? std::string("inconnue")
                                                                           : launcherVersion) +
                                         ", empreinte " + launcher)
              << ".\n";
    // The time is taken once, so that the wording of each expiry is reckoned from the same moment.
    const std::int64_t now = secondsNow();
    for (const SignatureExpiry& e : expiries)
        std::cout << "Signature de " << e.path << " : valable jusqu'au " << expiryWords(e.expires, now)
                  << "\n";
    std::cout.flush();
    return 0;
}

int diffVersions(const fs::path& server, const std::string& from, const std::string& to) {
    std::error_code ec;
    if (!fs::is_directory(server, ec)) return fail(server.u8string() + " n'est pas un dossier");
    ServerState state;
    std::string error;
    if (!readServer(server, state, error)) return fail(error);
    // These point into `state.manifests` and are valid only while `state` lives unchanged. The
    // loop gives both versions the same two checks, `from` first, so its fault is the one reported
    // when both have one.
    const update::Manifest* manifests[2] = {nullptr, nullptr};
    const std::string* names[2] = {&from, &to};
    for (int i = 0; i < 2; ++i) {
        const auto found = state.manifests.find(*names[i]);
        if (found == state.manifests.end())
            return fail("la version " + *names[i] + " n'a pas de manifeste dans " +
                        manifestsOf(server).u8string());
        if (!found->second.readable)
            return fail(update::manifestPath(*names[i]) + " est illisible pour le lanceur");
        manifests[i] = &found->second.manifest;
    }
    const update::Manifest& a = *manifests[0];
    const update::Manifest& b = *manifests[1];
    // The digests of the old version, whatever their paths: the download depends on content, the
    // added and removed lists on paths. A 100 byte file moved from a.dat to b.dat gives one path
    // added, one removed and 0 bytes to download.
    std::set<std::string> held;
    for (const auto& entry : a.files) held.insert(entry.second.sha256);

    std::uint64_t download = 0, downloadFiles = 0;
    JsonArray added, changed, removed;
    std::vector<std::string> lines;
    for (const auto& [path, file] : b.files) {
        if (!held.count(file.sha256)) {
            download += file.size;
            ++downloadFiles;
        }
        const auto old = a.files.find(path);
        const JsonObject row = JsonObject().add("path", path).add("bytes", file.size);
        if (old == a.files.end()) {
            added.add(row);
            // The sentences are gathered during the comparison and printed only in text mode; the
            // JSON arrays are filled beside them from the same tests.
            lines.push_back("ajouté : " + path + " (" + bytesText(file.size) + ")");
        } else if (!(old->second == file)) {
            changed.add(row);
            lines.push_back("modifié : " + path + " (" + bytesText(file.size) + ")");
        }
    }
    // The paths that only the old version has. The size given is the old file's and does not enter
    // `download`.
    for (const auto& [path, file] : a.files)
        if (!b.files.count(path)) {
            removed.add(JsonObject().add("path", path).add("bytes", file.size));
            lines.push_back("supprimé : " + path);
        }
    if (jsonOutput())
        return finishJson(true, JsonObject()
                                    .add("from", from)
                                    .add("to", to)
                                    .add("downloadBytes", download)
                                    .add("downloadFiles", downloadFiles)
                                    .add("added", added)
                                    .add("changed", changed)
                                    .add("removed", removed));
    for (const std::string& line : lines) std::cout << line << "\n";
    std::cout << "De " << from << " à " << to << " : "
              << counted(downloadFiles, "fichier", "fichiers") << " à télécharger, "
              << bytesText(download) << "." << std::endl;
    return 0;
}

}  // namespace publish
