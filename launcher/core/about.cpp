#include "launcher/core/about.h"

#include <windows.h>

#include "launcher/core/files.h"
#include "launcher/core/state.h"
#include "update/version_resource.h"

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

bool runningLauncherVersion(update::LauncherVersion& out) {
    // The file rather than the module's resource: what a self-update compares
    // is what the next start will run.
    return update::launcherVersionIn(readFile(startup.selfPath), out);
}

std::string launcherVersion() {
    update::LauncherVersion version;
    return runningLauncherVersion(version) ? update::launcherVersionText(version) : "?";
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
