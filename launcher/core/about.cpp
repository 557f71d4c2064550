#include "launcher/core/about.h"

#include <windows.h>

#include <cstring>

#include "launcher/core/state.h"

namespace launcher {

namespace {

// A function of ntdll looked up by name; null when it is not there.
template <typename Function>
Function fromNtdll(const char* name) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const FARPROC found = ntdll ? GetProcAddress(ntdll, name) : nullptr;
    return found ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found)) : nullptr;
}

}  // namespace

std::string launcherVersion() {
    const HRSRC found = FindResourceW(startup.instance, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    const HGLOBAL loaded = found ? LoadResource(startup.instance, found) : nullptr;
    const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD size = found ? SizeofResource(startup.instance, found) : 0;
    // The fixed part follows the block's header and its key "VS_VERSION_INFO",
    // on a 32-bit boundary: found by its signature.
    for (DWORD at = 0; data && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
        VS_FIXEDFILEINFO info;
        std::memcpy(&info, data + at, sizeof info);
        if (info.dwSignature != 0xFEEF04BD) continue;
        return std::to_string(HIWORD(info.dwFileVersionMS)) + "." + std::to_string(LOWORD(info.dwFileVersionMS)) +
               "." + std::to_string(HIWORD(info.dwFileVersionLS)) + "." +
               std::to_string(LOWORD(info.dwFileVersionLS));
    }
    return "?";
}

std::string windowsVersion() {
    std::string text = "?";
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    if (const auto get = fromNtdll<GetVersion>("RtlGetVersion")) {
        OSVERSIONINFOW info = {};
        info.dwOSVersionInfoSize = sizeof info;
        if (get(&info) == 0)
            text = std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                   std::to_string(info.dwBuildNumber);
    }
    using WineVersion = const char*(CDECL*)();
    if (const auto wine = fromNtdll<WineVersion>("wine_get_version")) text += std::string(" (Wine ") + wine() + ")";
    return text;
}

}  // namespace launcher
