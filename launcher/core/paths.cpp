#include "launcher/core/paths.h"

#include <windows.h>
#include <shellapi.h>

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
           GetFileAttributesW((folder + L"sylva.exe").c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring installedExe() { return startup.home + L"sylvaran-launcher.exe"; }

std::wstring localPath(const std::wstring& folder, const std::string& path) {
    std::wstring result = folder + widen(path);
    for (wchar_t& c : result)
        if (c == L'/') c = L'\\';
    return result;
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

void deleteTree(const std::wstring& path) {
    std::wstring list = path;
    list.push_back(L'\0');
    list.push_back(L'\0');
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    SHFileOperationW(&operation);
}

}  // namespace launcher
