/*
 * Walks a build folder and collects the files a manifest can name, with a French sentence for each
 * entry that cannot be published. listBuild turns each disk path into a '/' separated relative
 * one, passes it through pathFaults, sorts what is left and hands it to caseClashes. The two rule
 * functions need only paths, not the disk, so a manifest already read can be held to the same
 * rules as a folder.
 */
#include "tools/publish/tree.h"

#include <algorithm>
#include <system_error>

#include "update/device_names.h"
#include "update/manifest.h"
#include "update/protocol.h"

namespace fs = std::filesystem;

namespace publish {

std::vector<std::string> pathFaults(const std::string& path) {
    // A path that safePath refuses gets this one reason; the checks below run only on paths it
    // accepts, and can both add a sentence.
    if (!update::safePath(path))
        return {"le chemin « " + path +
                " » serait refusé par le lanceur (au plus 200 caractères : lettres ASCII, "
                "chiffres, espace, - . _ et /, sans composant . ou .., ni terminé par un point "
                "ou une espace)"};
    std::vector<std::string> faults;
    if (update::namesDevice(path))
        faults.push_back("le chemin « " + path +
                         " » nomme un périphérique de Windows (CON, NUL, COM1...) : le lanceur "
                         "refuserait de l'écrire");
    // The record's name is reserved at the top of a version folder, for a file
    // and for a folder alike: either keeps the launcher from writing its record.
    if (update::isRecordName(path.substr(0, path.find('/'))))
        faults.push_back(path + " : installed.txt à la racine porte le nom que le lanceur "
                                "réserve à son registre des fichiers installés");
    return faults;
}

std::vector<std::string> caseClashes(const std::map<std::string, update::File>& files) {
    // Every file and every folder above it, lowered, with the first path
    // that gave it; a second spelling of one name is a clash.
    struct Seen {
        std::string path;
        bool folder;
    };
    // Keyed by the lowered name, and the first spelling stays since emplace never overwrites. With
    // `Data` and `data/x`, the file `Data` takes key "data" first, then the folder `data` of the
    // second path meets it and is a clash. `Data/a` and `data/b` share a folder and are no clash.
    std::map<std::string, Seen> seen;
    std::vector<std::string> clashes;
    for (const auto& entry : files) {
        const std::string& path = entry.first;
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash);
            auto [where, added] = seen.emplace(update::lowered(folder), Seen{path, true});
            if (!added && !where->second.folder)
                clashes.push_back(where->second.path + " et " + path +
                                  " ne diffèrent que par la casse : sous Windows " +
                                  where->second.path + " serait à la fois un fichier et un dossier");
        }
        // The whole path is entered after its folders, as a file. Meeting a folder here is the
        // reverse case: `A/x` sorts before `a`, so the folder is seen first.
        auto [where, added] = seen.emplace(update::lowered(path), Seen{path, false});
        if (added) continue;
        if (where->second.folder)
            clashes.push_back(path + " et " + where->second.path +
                              " ne diffèrent que par la casse : sous Windows " + path +
                              " serait à la fois un fichier et un dossier");
        else
            clashes.push_back(where->second.path + " et " + path +
                              " ne diffèrent que par la casse : sous Windows ce serait le même "
                              "fichier");
    }
    return clashes;
}

bool listBuild(const fs::path& folder, std::vector<BuildFile>& out,
               std::vector<std::string>& faults, std::string& error) {
    // Only `out` is emptied; sentences are appended to what `faults` already holds. A true result
    // means the walk was completed, so the caller must still look at `faults`.
    out.clear();
    std::error_code ec;
    // The folder named on the command line may be a link to a folder.
    if (!fs::is_directory(fs::status(folder, ec))) {
        error = folder.u8string() + " n'est pas un dossier";
        return false;
    }
    // Entries are named folder + separator + relative part, whatever the folder
    // was written like ("build", "build/", "./build").
    const std::string root = folder.generic_u8string();
    // Without the option to follow directory links, the iterator does not enter them. If opening
    // fails, `ec` skips the loop and is reported after it.
    fs::recursive_directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string full = entry.path().generic_u8string();
        if (full.size() <= root.size() || full.compare(0, root.size(), root) != 0) {
            // Only a name the system cannot hold (seen under Wine) gets here.
            error = "nom de fichier inattendu dans " + folder.u8string() + " : " + full;
            return false;
        }
        std::string path = full.substr(root.size());
        // For root "build" the rest is "/a/b", for "build/" it is "a/b"; both become "a/b".
        path.erase(0, path.find_first_not_of('/'));
        // symlink_status describes the link itself, where status would describe its target and
        // hide the link.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(status)) {
            faults.push_back(path + " est un lien symbolique : la publication ne suit pas les liens");
            continue;
        }
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) {
            faults.push_back(path + " n'est pas un fichier ordinaire");
            continue;
        }
        const std::vector<std::string> bad = pathFaults(path);
        faults.insert(faults.end(), bad.begin(), bad.end());
        const std::uint64_t size = entry.file_size(ec);
        if (ec) break;
        if (size >= 1000000000000ull) {
            faults.push_back(path + " est trop grand pour un manifeste (10^12 octets ou plus)");
            continue;
        }
        // A path with a fault is left out, so the clash check below compares acceptable paths
        // only.
        if (bad.empty()) out.push_back(BuildFile{path, entry.path(), size});
    }
    if (ec) {
        error = "impossible de parcourir " + folder.u8string() + " : " + ec.message();
        return false;
    }
    std::sort(out.begin(), out.end(),
              [](const BuildFile& a, const BuildFile& b) { return a.path < b.path; });
    std::map<std::string, update::File> paths;
    // caseClashes reads only the keys, so default File values are enough.
    for (const BuildFile& f : out) paths[f.path];
    const std::vector<std::string> clashes = caseClashes(paths);
    faults.insert(faults.end(), clashes.begin(), clashes.end());
    return true;
}

}  // namespace publish
