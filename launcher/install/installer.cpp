#include "launcher/install/installer.h"

#include <windows.h>

#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/paths.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"
#include "update/device_names.h"
#include "update/protocol.h"

namespace launcher {

bool linkFree(const std::wstring& folder, const std::string& path, std::string& error) {
    const std::wstring local = localPath(folder, path);
    for (std::size_t i = folder.size(); i < local.size(); ++i) {
        if (local[i] != L'\\') continue;
        const DWORD attributes = GetFileAttributesW(local.substr(0, i).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // nothing deeper exists
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            error = "le dossier " + path.substr(0, i - folder.size()) + " est un lien, qui n'est pas suivi";
            return false;
        }
    }
    return true;
}

bool install(const std::string& base, const std::wstring& folder, const std::string& path,
             const update::File& file, const std::function<void(unsigned long long)>& progress,
             std::string& error) {
    const std::wstring longFolder = extendedPath(folder);
    const std::wstring target = localPath(longFolder, path);
    // Ends with '~', which no manifest path holds: never another game file.
    const std::wstring temporary = temporaryFor(target);
    if (update::namesDevice(path)) {
        error = "impossible d'écrire " + path;
        return false;
    }
    if (!linkFree(longFolder, path, error)) return false;

    // Only the folders inside the version folder; the version folder itself
    // is made by the caller.
    for (std::size_t i = longFolder.size(); i < target.size(); ++i)
        if (target[i] == L'\\') CreateDirectoryW(target.substr(0, i).c_str(), nullptr);
    // A folder is never replaced by a file: the move would fail after the
    // whole download.
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "impossible d'écrire " + path;
        return false;
    }

    FileHandle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        error = "impossible d'écrire " + path;
        return false;
    }
    unsigned long long received = 0;
    Sha256 hash;
    const bool fetched = httpGet(
        base + update::contentPath(file.sha256),
        [&](char const* data, unsigned long long n) {
            received += n;
            progress(n);
            hash.add(data, n);
            // More than the entry's size can never be the right content:
            // stop before it reaches the disk.
            if (received > file.size) return false;
            DWORD written = 0;
            return WriteFile(out.get(), data, static_cast<DWORD>(n), &written, nullptr) &&
                   written == n;
        },
        error);
    if (fetched && (received != file.size || hash.hex() != file.sha256)) {
        error = path + " est arrivé abîmé";
        out.close();
        DeleteFileW(temporary.c_str());
        return false;
    }
    // The data reaches the disk before the move gives it the target's name:
    // after a power cut the record, which trusts any file of the right size,
    // never meets a file of zeros.
    const bool flushed = fetched && FlushFileBuffers(out.get());
    out.close();
    if (!flushed) {
        if (fetched) error = "impossible d'écrire " + path;
        DeleteFileW(temporary.c_str());
        return false;
    }

    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
            error = "ferme d'abord le jeu (" + path + " est utilisé)";
        else
            error = "impossible de remplacer " + path;
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace launcher
