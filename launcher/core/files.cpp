#include "launcher/core/files.h"

#include <windows.h>

#include "launcher/core/handles.h"
#include "launcher/core/paths.h"

namespace launcher {

std::string readFile(const std::wstring& path) {
    KernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::string();
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        // A failed read is not the end of the file: half a record or half a
        // settings file is never taken for the whole.
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::string();
        if (got == 0) return content;
        content.append(buffer, got);
    }
}

std::wstring temporaryFor(const std::wstring& path) { return path + L"~"; }

bool diskFull(unsigned long error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

bool replaceFile(const std::wstring& path, const std::string& content, unsigned long* error) {
    const std::wstring temporary = temporaryFor(path);
    // The failing call's code, before the clean-up's calls change it.
    const auto failed = [&] {
        if (error) *error = GetLastError();
        return false;
    };
    {
        KernelHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return failed();
        DWORD written = 0;
        const bool ok = content.empty() ||
                        (WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()),
                                   &written, nullptr) &&
                         written == content.size());
        if (!ok || !FlushFileBuffers(file.get())) {
            failed();
            file.close();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failed();
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

void clearReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
    const DWORD kept = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(path.c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
}

namespace {

// Removes one entry that holds nothing more to walk: a file (read-only or not),
// an empty folder, or a link, which goes as a link whatever it points at.
void removeEntry(const std::wstring& longPath, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(longPath.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(longPath.c_str());
    else
        DeleteFileW(longPath.c_str());
}

// Deletes what `folder` holds, depth first, never descending into a link.
void deleteInside(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const FindHandle search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!search.valid()) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring entry = folder + L"\\" + name;
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            deleteInside(entry);
        removeEntry(entry, attributes);
    } while (FindNextFileW(search.get(), &found));
}

}  // namespace

// Walked by hand rather than with the shell's delete, which under Wine (and on
// old Windows) descends into a junction or a symbolic link and deletes what it
// points at: a player's folder linked into a version folder would be lost.
void deleteTree(const std::wstring& path) {
    const std::wstring longPath = extendedPath(path);
    const DWORD attributes = GetFileAttributesW(longPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        deleteInside(longPath);
    removeEntry(longPath, attributes);
}

}  // namespace launcher
