#include "launcher/core/paths.h"

#include <windows.h>

#include "launcher/core/files.h"
#include "launcher/core/settings.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "update/protocol.h"

#ifndef SYLVARAN_DEFAULT_URL
#error "SYLVARAN_DEFAULT_URL must be set by the build"
#endif

namespace launcher {

void computeLocations() {
    Startup& s = writeStartup();
    std::wstring& selfPath = s.selfPath;
    std::wstring& exeFolder = s.exeFolder;
    std::wstring& home = s.home;
    wchar_t buffer[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    selfPath.assign(buffer, n < MAX_PATH ? n : MAX_PATH);
    const std::size_t slash = selfPath.rfind(L'\\');
    exeFolder = slash == std::wstring::npos ? std::wstring() : selfPath.substr(0, slash + 1);

    wchar_t appData[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    const std::wstring dataFolder = L"\\.sylvaran\\";
    if (length >= 1 && length <= MAX_PATH - 1)
        home = std::wstring(appData, length) + dataFolder;
    else if (exeFolder.size() >= dataFolder.size() &&
             lstrcmpiW(exeFolder.c_str() + exeFolder.size() - dataFolder.size(), dataFolder.c_str()) == 0)
        // Without APPDATA the data folder lies beside the launcher; the copy
        // installed there must find itself, not a data folder one level deeper.
        home = exeFolder;
    else
        home = exeFolder + dataFolder.substr(1);
}

std::wstring versionFolder(const std::string& version) {
    return startup.home + L"versions\\" + widen(version) + L"\\";
}

bool installedIn(const std::wstring& folder) {
    return GetFileAttributesW((folder + widen(update::recordName)).c_str()) != INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesW((folder + widen(update::gameFileName)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring installedExe() { return startup.home + L"sylvaran-launcher.exe"; }

bool isInstalledCopy() { return lstrcmpiW(startup.selfPath.c_str(), installedExe().c_str()) == 0; }

std::wstring localPath(const std::wstring& folder, const std::string& path) {
    std::wstring result = folder + widen(path);
    for (wchar_t& c : result)
        if (c == L'/') c = L'\\';
    return result;
}

std::wstring extendedPath(const std::wstring& path) {
    if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) return path;
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), needed, &full[0], nullptr);
    if (n == 0 || n >= needed) return path;
    full.resize(n);
    if (full.compare(0, 4, L"\\\\.\\") == 0) return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string baseUrl() {
    std::string result;
    if (!findSetting(readFile(startup.home + L"launcher.cfg"), "url=", result) &&
        !findSetting(readFile(startup.exeFolder + L"launcher.cfg"), "url=", result))
        result = SYLVARAN_DEFAULT_URL;
    if (result.empty())
        result = "/";
    else if (result.back() != '/')
        result += '/';
    return result;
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
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring entry = folder + L"\\" + name;
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            deleteInside(entry);
        removeEntry(entry, attributes);
    } while (FindNextFileW(search, &found));
    FindClose(search);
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
