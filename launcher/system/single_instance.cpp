/*
 * Finds another process's launcher window by going through the top-level windows. One function
 * brings that window to the front, the other asks it to close while polling for the lock. Both
 * hand a Search to `visit` through EnumWindows and look again every 100 ms.
 */
#include "launcher/system/single_instance.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "launcher/core/handles.h"
#include "launcher/core/launcher_lock.h"

namespace launcher {

namespace {

std::wstring imageOf(DWORD process) {
    const KernelHandle handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    // A process that cannot be opened gives an empty path, which equals no real image, so `visit`
    // passes over its window.
    if (!handle.valid()) return std::wstring();
    wchar_t buffer[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    if (!QueryFullProcessImageNameW(handle.get(), 0, buffer, &size)) return std::wstring();
    return std::wstring(buffer, size);
}

struct Search {
    std::wstring image;
    HWND found;
};

// TRUE moves on to the next window, FALSE ends the enumeration with the match in `found`. The
// process is opened last, only for a visible window of the right class in another process.
BOOL CALLBACK visit(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (lstrcmpW(name, windowClass) != 0 || !IsWindowVisible(window) || process == GetCurrentProcessId())
        return TRUE;
    if (lstrcmpiW(imageOf(process).c_str(), search->image.c_str()) != 0) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

bool showRunningLauncher() {
    wchar_t self[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    for (int i = 0; i < 50; ++i) {
        Search search = {std::wstring(self, n), nullptr};
        EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
            SetForegroundWindow(search.found);
            return true;
        }
        Sleep(100);
    }
    return false;
}

Takeover claimLauncherClosingOthers(const std::wstring& name, const std::wstring& image, unsigned limit) {
    const ULONGLONG end = GetTickCount64() + limit;
    std::vector<HWND> asked;
    while (!claimLauncher(name)) {
        // The window may not show yet (a launcher that is starting): looked
        // for again at each turn, and each one asked once.
        Search search = {image, nullptr};
        EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
        if (search.found && std::find(asked.begin(), asked.end(), search.found) == asked.end()) {
            PostMessageW(search.found, WM_CLOSE, 0, 0);
            asked.push_back(search.found);
        }
        // Tested after the claim and the request, so even a `limit` of 0 gets one try at the lock
        // and one search.
        if (GetTickCount64() >= end) return Takeover::stillRunning;
        Sleep(100);
    }
    // A holder that let go before its window was found also gives `claimed`, since nothing was
    // posted.
    return asked.empty() ? Takeover::claimed : Takeover::closedFirst;
}

}  // namespace launcher
