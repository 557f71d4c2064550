#include "launcher/core/paths.h"

#include <windows.h>

#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "update/protocol.h"

namespace launcher {

std::wstring modulePath() {
    // A path beyond the buffer comes back cut and without its end, with
    // ERROR_INSUFFICIENT_BUFFER: it is asked again with room to spare.
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 6; ++tries) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 4);
    }
    return std::wstring();
}

void computeLocations() {
    Startup& s = writeStartup();
    std::wstring& selfPath = s.selfPath;
    std::wstring& exeFolder = s.exeFolder;
    std::wstring& home = s.home;
    selfPath = modulePath();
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

const wchar_t pendingName[] = L"installed.txt~pending";

bool unfinishedIn(const std::wstring& folder) {
    return GetFileAttributesW((folder + pendingName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool installedIn(const std::wstring& folder) {
    return GetFileAttributesW((folder + widen(update::recordName)).c_str()) != INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesW((folder + widen(update::gameFileName)).c_str()) != INVALID_FILE_ATTRIBUTES &&
           !unfinishedIn(folder);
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

}  // namespace launcher
