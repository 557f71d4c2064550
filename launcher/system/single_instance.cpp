#include "launcher/system/single_instance.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "launcher/core/handles.h"
#include "launcher/window/main_window.h"

namespace launcher {

namespace {

FileHandle held;

}  // namespace

std::wstring launcherMutexName() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::wstring();
    const FileHandle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::wstring();
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::wstring();
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid))
        return std::wstring();
    const std::wstring name = std::wstring(L"Local\\Sylvaran-launcher-") + sid;
    LocalFree(sid);
    return name;
}

bool claimLauncher() {
    const std::wstring name = launcherMutexName();
    if (name.empty()) return true;
    SetLastError(ERROR_SUCCESS);
    FileHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    const bool another = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!mutex.valid()) return true;
    if (another) return false;
    held = std::move(mutex);
    return true;
}

void releaseLauncher() { held.close(); }

bool showRunningLauncher() {
    for (int i = 0; i < 50; ++i) {
        const HWND window = FindWindowW(windowClass, nullptr);
        if (window) {
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            SetForegroundWindow(window);
            return true;
        }
        Sleep(100);
    }
    return false;
}

}  // namespace launcher
