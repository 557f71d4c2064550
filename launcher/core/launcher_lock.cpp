#include "launcher/core/launcher_lock.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "launcher/core/handles.h"

namespace launcher {

namespace {

KernelHandle held;

}  // namespace

std::wstring launcherMutexName() {
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::wstring();
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::wstring();
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::wstring();
    LocalMemory<wchar_t> sid;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, sid.put()))
        return std::wstring();
    return std::wstring(L"Local\\Sylvaran-launcher-") + sid.get();
}

bool claimLauncher(const std::wstring& name) {
    if (name.empty()) return true;
    SetLastError(ERROR_SUCCESS);
    KernelHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    const bool another = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!mutex.valid()) return true;
    if (another) return false;
    held = std::move(mutex);
    return true;
}

bool releaseLauncher() {
    const bool was = held.valid();
    held.close();
    return was;
}

}  // namespace launcher
