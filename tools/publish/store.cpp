#include "tools/publish/store.h"

#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "tools/publish/hash.h"
#include "tools/publish/layout.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

fs::path temporaryFor(const fs::path& target) {
    fs::path t = target;
    t += ".tmp";
    return t;
}

// One rename that replaces an existing target: readers see either file whole.
bool replaceFile(const fs::path& from, const fs::path& to, std::string& error) {
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = "impossible de remplacer " + to.u8string() + " (erreur " +
            std::to_string(GetLastError()) + ")";
    return false;
#else
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    error = "impossible de remplacer " + to.u8string() + " : " + ec.message();
    return false;
#endif
}

// Removes a temporary file of ours; whatever else holds that name stays.
void removeTemporary(const fs::path& temporary) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(temporary, ec))) fs::remove(temporary, ec);
}

bool writeTemporary(const fs::path& temporary, const std::string& bytes, std::string& error) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    error = "impossible d'écrire " + temporary.u8string();
    return false;
}

bool putInPlace(const fs::path& target, const std::string& bytes, std::string& error) {
    const fs::path temporary = temporaryFor(target);
    if (writeTemporary(temporary, bytes, error) && replaceFile(temporary, target, error))
        return true;
    removeTemporary(temporary);
    return false;
}

bool readAll(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    bytes.clear();
    char piece[65536];
    while (in) {
        in.read(piece, sizeof piece);
        bytes.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad() && in.eof();
}

// Journals the state of `target` before it is replaced.
bool remember(const fs::path& target, Changes& changes, std::string& error) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    Changes::Saved saved;
    saved.file = target;
    if (fs::is_regular_file(status)) {
        if (!readAll(target, saved.bytes)) {
            error = "impossible de lire " + target.u8string();
            return false;
        }
        saved.existed = true;
    } else if (fs::exists(status)) {
        error = target.u8string() + " existe déjà et n'est pas un fichier";
        return false;
    }
    changes.files.push_back(std::move(saved));
    return true;
}

}  // namespace

void undo(const Changes& changes) {
    std::error_code ec;
    std::string ignored;
    for (auto it = changes.files.rbegin(); it != changes.files.rend(); ++it) {
        if (it->existed)
            putInPlace(it->file, it->bytes, ignored);
        else
            fs::remove(it->file, ec);
    }
    // Only empty folders go: remove refuses the others.
    for (auto it = changes.folders.rbegin(); it != changes.folders.rend(); ++it)
        fs::remove(*it, ec);
}

bool readText(const fs::path& file, std::uint64_t limit, std::string& text, bool& exists,
              std::string& error) {
    text.clear();
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    exists = fs::exists(status);
    if (!exists) return true;
    if (!fs::is_regular_file(status)) {
        error = file.u8string() + " n'est pas un fichier";
        return false;
    }
    const std::uint64_t size = fs::file_size(file, ec);
    if (!ec && size > limit) {
        error = file.u8string() + " fait " + bytesText(size) + ", plus que les " +
                bytesText(limit) + " que lit le lanceur";
        return false;
    }
    if (ec || !readAll(file, text) || text.size() > limit) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    return true;
}

bool makeFolder(const fs::path& folder, Changes& changes, std::string& error) {
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!fs::create_directory(*it, ec) || ec) {
            error = "impossible de créer le dossier " + it->u8string();
            return false;
        }
        changes.folders.push_back(*it);
    }
    if (!fs::is_directory(folder, ec)) {
        error = folder.u8string() + " n'est pas un dossier";
        return false;
    }
    return true;
}

bool writeFile(const fs::path& target, const std::string& bytes, Changes& changes,
               std::string& error) {
    if (!remember(target, changes, error)) return false;
    if (putInPlace(target, bytes, error)) return true;
    changes.files.pop_back();
    return false;
}

bool copyFile(const fs::path& source, const fs::path& target, const std::string& digest,
              std::uint64_t size, const std::function<void(std::uint64_t)>& progress,
              Changes& changes, std::string& error) {
    if (!remember(target, changes, error)) return false;
    const fs::path temporary = temporaryFor(target);
    std::string copied;
    std::uint64_t copiedSize = 0;
    bool ok;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "impossible d'écrire " + temporary.u8string();
            ok = false;
        } else {
            ok = hashFile(source, &out, progress, copied, copiedSize, error);
            out.close();
            if (ok && !out) {
                error = "impossible d'écrire " + temporary.u8string();
                ok = false;
            }
        }
    }
    if (ok && (copied != digest || copiedSize != size)) {
        error = source.u8string() + " a changé pendant la publication";
        ok = false;
    }
    if (ok && replaceFile(temporary, target, error)) return true;
    removeTemporary(temporary);
    changes.files.pop_back();
    return false;
}

}  // namespace publish
