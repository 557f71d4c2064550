#include "tools/publish/verify.h"

#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tools/publish/hash.h"
#include "tools/publish/layout.h"
#include "tools/publish/progress.h"
#include "tools/publish/report.h"
#include "tools/publish/signatures.h"
#include "tools/publish/store.h"
#include "tools/publish/tree.h"
#include "update/calendar.h"
#include "update/lines.h"
#include "update/manifest.h"
#include "update/protocol.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// The 1-based number of the line of a versions list at which reading stopped
// after `good` entries.
std::size_t badLine(const std::string& text, std::size_t good) {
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
    std::uint64_t size;
    std::string where;
};

// True when the whole list was read; `list` then holds it, else the entries
// before the bad line.
bool checkList(const fs::path& server, std::vector<update::Version>& list,
               std::vector<std::string>& faults) {
    const std::string name = update::versionsListPath;
    std::string text, error;
    bool exists = false;
    if (!readText(versionsListOf(server), update::textLimit, text, exists, error)) {
        faults.push_back(error);
        return false;
    }
    if (!exists) {
        faults.push_back(name + " : absent, le lanceur se croira hors ligne");
        return false;
    }
    if (!update::parseVersions(text, list)) {
        faults.push_back(name + " : la ligne " + std::to_string(badLine(text, list.size())) +
                         " est illisible pour le lanceur");
        return false;
    }
    std::set<std::string> seen;
    for (const update::Version& v : list) {
        if (!seen.insert(v.text).second)
            faults.push_back(name + " : la version " + v.text + " est listée plusieurs fois");
        if (!isPlainVersion(v.text))
            faults.push_back(name + " : la version " + v.text + " s'écrit " +
                             plainVersion(v.text) + ", sans zéro en tête d'un nombre");
        if (!update::isCalendarDate(v.date))
            faults.push_back(name + " : la version " + v.text + " a la date " + v.date +
                             ", qui n'existe pas");
    }
    return true;
}

// `listed` tells whether the list was read whole: otherwise whether the server
// version is listed cannot be told.
void checkServerFile(const fs::path& server, const std::vector<update::Version>& list,
                     bool listed, std::vector<std::string>& faults) {
    const std::string name = update::serverFilePath;
    std::string text, error;
    bool exists = false;
    if (!readText(serverFileOf(server), update::textLimit, text, exists, error)) {
        faults.push_back(error);
        return;
    }
    if (!exists) return;  // the launcher then chooses the newest version
    const std::string version = update::serverVersionIn(text);
    if (version.empty()) {
        faults.push_back(name + " : ne contient pas de numéro de version");
        return;
    }
    if (!isPlainVersion(version))
        faults.push_back(name + " : la version " + version + " s'écrit " + plainVersion(version) +
                         ", sans zéro en tête d'un nombre");
    if (!listed) return;
    for (const update::Version& v : list)
        if (v.text == version) return;
    faults.push_back(name + " : la version " + version + " n'est pas dans " +
                     update::versionsListPath);
}

void checkLauncher(const fs::path& server, std::vector<std::string>& faults) {
    const std::string textName = update::launcherTextPath;
    const std::string fileName = update::launcherFilePath;
    std::string text, error;
    bool exists = false;
    if (!readText(launcherTextOf(server), update::textLimit, text, exists, error)) {
        faults.push_back(error);
        return;
    }
    const fs::path file = launcherFileOf(server);
    std::error_code ec;
    const bool fileExists = fs::exists(fs::status(file, ec));
    if (!exists && !fileExists) return;
    if (!exists) {
        faults.push_back(textName + " : absent alors que " + fileName + " est publié");
        return;
    }
    const std::string announced = update::launcherDigestIn(text);
    if (announced.empty()) {
        faults.push_back(textName + " : ne commence pas par une empreinte SHA-256 en minuscules");
        return;
    }
    if (!fileExists || !fs::is_regular_file(fs::status(file, ec))) {
        faults.push_back(fileName + " : absent alors que " + textName + " annonce un lanceur");
        return;
    }
    const std::uint64_t size = fs::file_size(file, ec);
    if (!ec && size > update::launcherLimit) {
        faults.push_back(fileName + " : " + bytesText(size) +
                         ", le lanceur refuse plus de " + bytesText(update::launcherLimit));
        return;
    }
    std::string digest;
    std::uint64_t hashed = 0;
    bool ok;
    {
        Progress progress("Vérification du lanceur", 1, size);
        ok = hashFile(file, nullptr, [&](std::uint64_t n) { progress.addBytes(n); }, digest,
                      hashed, error);
    }
    if (!ok)
        faults.push_back(error);
    else if (digest != announced)
        faults.push_back(fileName + " : son empreinte " + digest + " n'est pas celle qu'annonce " +
                         textName);
}

void checkManifests(const fs::path& server, const std::vector<update::Version>& list,
                    std::map<std::string, Use>& uses, std::vector<std::string>& faults) {
    std::set<std::string> done;
    for (const update::Version& v : list) {
        if (!done.insert(v.text).second) continue;
        const std::string name = update::manifestPath(v.text);
        std::string text, error;
        bool exists = false;
        update::Manifest manifest;
        if (!readText(manifestOf(server, v.text), update::manifestLimit, text, exists, error)) {
            faults.push_back(error);
        } else if (!exists) {
            faults.push_back(name + " : absent");
        } else if (!update::parse(text, manifest)) {
            faults.push_back(name + " : manifeste illisible pour le lanceur");
        } else {
            // Every rule the publisher applies to a build applies to what a
            // manifest lists.
            for (const std::string& clash : caseClashes(manifest.files))
                faults.push_back(name + " : " + clash);
            for (const auto& [path, file] : manifest.files) {
                for (const std::string& fault : pathFaults(path)) faults.push_back(name + " : " + fault);
                const std::string where = "utilisé par " + v.text + " pour " + path;
                auto [use, added] = uses.emplace(file.sha256, Use{file.size, where});
                if (!added && use->second.size != file.size)
                    faults.push_back(name + " : " + path + " donne " + bytesText(file.size) +
                                     " au contenu " + file.sha256 + ", " + use->second.where +
                                     " lui en donne " + std::to_string(use->second.size));
            }
        }
        const std::string notesName = update::notesPath(v.text);
        if (!readText(notesOf(server, v.text), update::textLimit, text, exists, error))
            faults.push_back(error);
        else if (exists && !isUtf8(text))
            faults.push_back(notesName + " : n'est pas du texte UTF-8");
    }
}

void checkContents(const fs::path& server, const std::map<std::string, Use>& uses,
                   std::vector<std::string>& faults) {
    std::uint64_t total = 0;
    for (const auto& use : uses) total += use.second.size;
    Progress progress("Vérification des contenus", uses.size(), total);
    for (const auto& [digest, use] : uses) {
        const fs::path file = contentsOf(server) / digest;
        const std::string name = update::contentPath(digest);
        std::error_code ec;
        if (!fs::is_regular_file(fs::status(file, ec))) {
            faults.push_back(name + " : absent (" + use.where + ")");
        } else if (fs::file_size(file, ec) != use.size || ec) {
            faults.push_back(name + " : " + bytesText(fs::file_size(file, ec)) + " au lieu de " +
                             bytesText(use.size) + " (" + use.where + ")");
        } else {
            std::string hashed, error;
            std::uint64_t size = 0;
            if (!hashFile(file, nullptr, [&](std::uint64_t n) { progress.addBytes(n); }, hashed,
                          size, error))
                faults.push_back(error);
            else if (hashed != digest || size != use.size)
                faults.push_back(name + " : contenu altéré, son empreinte est " + hashed + " (" +
                                 use.where + ")");
        }
        progress.fileDone();
    }
}

}  // namespace

int verifyServer(const fs::path& server, const std::string& publicKeys, const std::string& keyFile) {
    std::error_code ec;
    if (!fs::is_directory(server, ec)) return fail(server.u8string() + " n'est pas un dossier");
    std::vector<std::string> faults;
    std::vector<update::Version> list;
    std::map<std::string, Use> uses;
    const bool listed = checkList(server, list, faults);
    checkServerFile(server, list, listed, faults);
    checkLauncher(server, faults);
    checkManifests(server, list, uses, faults);
    checkContents(server, uses, faults);
    std::vector<std::string> listedTexts;
    for (const update::Version& v : list) listedTexts.push_back(v.text);
    checkSignatures(server, publicKeys, keyFile, listedTexts, faults);
    std::size_t unused = 0;
    for (fs::directory_iterator it(contentsOf(server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        if (isContentName(name) && uses.count(name) == 0) ++unused;
    }
    if (jsonOutput())
        return finishJson(faults.empty(),
                          JsonObject()
                              .add("faults", JsonArray(faults))
                              .add("versions", static_cast<std::uint64_t>(list.size()))
                              .add("contents", static_cast<std::uint64_t>(uses.size()))
                              .add("unusedContents", static_cast<std::uint64_t>(unused)));
    for (const std::string& f : faults) std::cout << f << "\n";
    if (!faults.empty()) {
        std::cout.flush();
        return 1;
    }
    std::cout << "Dossier serveur cohérent : " << counted(list.size(), "version", "versions")
              << ", " << counted(uses.size(), "contenu vérifié", "contenus vérifiés");
    if (unused > 0)
        std::cout << ", " << counted(unused, "contenu qu'aucune version listée n'utilise",
                                     "contenus qu'aucune version listée n'utilise");
    std::cout << "." << std::endl;
    return 0;
}

}  // namespace publish
