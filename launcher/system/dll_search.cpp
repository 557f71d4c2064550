#include "launcher/system/dll_search.h"

#include <windows.h>
#include <delayimp.h>

#include <string>

namespace launcher {

namespace {

// The system folder followed by a backslash; empty when it cannot be read.
std::wstring systemFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::wstring();
    return std::wstring(buffer, n) + L"\\";
}

}  // namespace

HMODULE loadSystemDll(const char* name) {
    const std::wstring folder = systemFolder();
    if (folder.empty() || !name) return nullptr;
    std::wstring path = folder;
    for (const char* c = name; *c; ++c) path += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    // The DLL's own imports are then searched from the system folder first,
    // even where the search cannot be restricted.
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void restrictDllSearch() {
    // Looked up rather than imported: Windows 7 only has it with KB2533623, and
    // the launcher must still start there.
    using SetDefault = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    if (!found ||
        !reinterpret_cast<SetDefault>(reinterpret_cast<void (*)()>(found))(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
    // Loaded once, by full path, a DLL is found by its name from then on: the
    // system's own DLLs that load these by name never search our folder.
    for (const char* name : systemDllsLoadedByName) loadSystemDll(name);
}

namespace {

// Every delay-loaded DLL of the launcher comes from the system folder, by full
// path, on every Windows: even where the search cannot be restricted.
FARPROC WINAPI delayLoadNotification(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || !info) return nullptr;
    return reinterpret_cast<FARPROC>(loadSystemDll(info->szDll));
}

}  // namespace

}  // namespace launcher

// The delay-load helper calls this before it loads a DLL by name; what it
// returns is used instead. Defined here, in a file the executable always links,
// so that the toolchain's empty default never takes its place.
// (Microsoft's delayimp.h declares the hook const, mingw-w64's does not.)
extern "C" {
#if defined(_MSC_VER)
const PfnDliHook __pfnDliNotifyHook2 = launcher::delayLoadNotification;
#else
PfnDliHook __pfnDliNotifyHook2 = launcher::delayLoadNotification;
#endif
}
