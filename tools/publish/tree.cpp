#include "tools/publish/tree.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "update/device_names.h"
#include "update/manifest.h"
#include "update/protocol.h"

namespace fs = std::filesystem;

namespace publish {

bool listBuild(const fs::path& folder, std::vector<BuildFile>& out, std::string& error) {
    out.clear();
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) {
        error = folder.u8string() + " n'est pas un dossier";
        return false;
    }
    // Entries are named folder + separator + relative part, whatever the folder
    // was written like ("build", "build/", "./build").
    const std::string root = folder.generic_u8string();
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
        path.erase(0, path.find_first_not_of('/'));
        const fs::file_status status = entry.symlink_status(ec);
        if (ec) break;
        if (fs::is_symlink(status)) {
            error = path + " est un lien symbolique : la publication ne suit pas les liens";
            return false;
        }
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) {
            error = path + " n'est pas un fichier ordinaire";
            return false;
        }
        if (!update::safePath(path)) {
            error = "le chemin « " + path +
                    " » serait refusé par le lanceur (au plus 200 caractères : lettres "
                    "ASCII, chiffres, espace, - . _ et /, sans composant . ou .., ni "
                    "terminé par un point ou une espace)";
            return false;
        }
        if (update::namesDevice(path)) {
            error = "le chemin « " + path +
                    " » nomme un périphérique de Windows (CON, NUL, COM1...) : le lanceur "
                    "refuserait de l'écrire";
            return false;
        }
        if (update::isRecordName(path)) {
            error = path + " à la racine porte le nom que le lanceur réserve à son registre "
                           "des fichiers installés";
            return false;
        }
        const std::uint64_t size = entry.file_size(ec);
        if (ec) break;
        if (size >= 1000000000000ull) {
            error = path + " est trop grand pour un manifeste (10^12 octets ou plus)";
            return false;
        }
        out.push_back(BuildFile{path, entry.path(), size});
    }
    if (ec) {
        error = "impossible de parcourir " + folder.u8string() + " : " + ec.message();
        return false;
    }
    std::sort(out.begin(), out.end(),
              [](const BuildFile& a, const BuildFile& b) { return a.path < b.path; });
    std::map<std::string, std::string> seen;  // lowered path -> path
    for (const BuildFile& f : out) {
        auto [where, added] = seen.emplace(update::lowered(f.path), f.path);
        if (!added) {
            error = where->second + " et " + f.path +
                    " ne diffèrent que par la casse : sous Windows ce serait le même fichier";
            return false;
        }
    }
    return true;
}

}  // namespace publish
