#include "launcher/install/installer.h"

#include <windows.h>

#include "launcher/core/handles.h"
#include "launcher/core/paths.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"
#include "update/device_names.h"
#include "update/protocol.h"

namespace launcher {

bool install(const std::string& base, const std::wstring& folder, const std::string& path,
             const update::File& file, const std::function<void(unsigned long long)>& progress,
             std::string& error) {
    const std::wstring target = localPath(folder, path);
    const std::wstring temporary = target + L".part";
    if (update::namesDevice(path)) {
        error = "impossible d'écrire " + path;
        return false;
    }

    // Only the folders inside the version folder; the version folder itself
    // is made by the caller.
    for (std::size_t i = folder.size(); i < target.size(); ++i)
        if (target[i] == L'\\') CreateDirectoryW(target.substr(0, i).c_str(), nullptr);

    unsigned long long received = 0;
    std::string digest;
    {
        FileHandle out(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out.valid()) {
            error = "impossible d'écrire " + path;
            return false;
        }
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
        out.close();
        if (!fetched) {
            DeleteFileW(temporary.c_str());
            return false;
        }
        digest = hash.hex();
    }

    if (received != file.size || digest != file.sha256) {
        error = path + " est arrivé abémé";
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
