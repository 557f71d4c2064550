#include "tests/win32/support/file_calls.h"

#include <windows.h>

#include <cstring>
#include <map>
#include <mutex>

namespace testenv {

namespace {

std::mutex lock;
std::vector<FileCall> recorded;
std::map<HANDLE, std::wstring> opened;
std::function<void(const FileCall&)> beforeCall;
std::function<unsigned long(const std::wstring&)> writeFailure;

decltype(&CreateFileW) realCreate = nullptr;
decltype(&FlushFileBuffers) realFlush = nullptr;
decltype(&MoveFileExW) realMove = nullptr;
decltype(&DeleteFileW) realDelete = nullptr;
decltype(&RemoveDirectoryW) realRemoveFolder = nullptr;
decltype(&WriteFile) realWrite = nullptr;

void note(FileCall call) {
    std::lock_guard<std::mutex> hold(lock);
    recorded.push_back(std::move(call));
}

void announce(const FileCall& call) {
    if (beforeCall) beforeCall(call);
}

HANDLE WINAPI recordCreate(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE templateFile) {
    const HANDLE h = realCreate(name, access, share, security, disposition, flags, templateFile);
    const DWORD error = GetLastError();
    note({FileCall::create, name, L""});
    if (h != INVALID_HANDLE_VALUE) {
        std::lock_guard<std::mutex> hold(lock);
        opened[h] = name;
    }
    SetLastError(error);
    return h;
}

BOOL WINAPI recordFlush(HANDLE h) {
    std::wstring name;
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = opened.find(h);
        if (found != opened.end()) name = found->second;
    }
    announce({FileCall::flush, name, L""});
    note({FileCall::flush, name, L""});
    return realFlush(h);
}

BOOL WINAPI failingWrite(HANDLE h, LPCVOID data, DWORD n, LPDWORD written, LPOVERLAPPED overlapped) {
    std::wstring name;
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = opened.find(h);
        if (found != opened.end()) name = found->second;
    }
    const unsigned long code = writeFailure && !name.empty() ? writeFailure(name) : 0;
    if (code != 0) {
        if (written) *written = 0;
        SetLastError(code);
        return FALSE;
    }
    return realWrite(h, data, n, written, overlapped);
}

BOOL WINAPI recordMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
    announce({FileCall::move, from, to ? to : L""});
    note({FileCall::move, from, to ? to : L""});
    return realMove(from, to, flags);
}

BOOL WINAPI recordDelete(LPCWSTR name) {
    announce({FileCall::remove, name, L""});
    note({FileCall::remove, name, L""});
    return realDelete(name);
}

BOOL WINAPI recordRemoveFolder(LPCWSTR name) {
    announce({FileCall::removeFolder, name, L""});
    note({FileCall::removeFolder, name, L""});
    return realRemoveFolder(name);
}

// The import table entry of this program for kernel32's function `name`.
void** importSlot(const char* name) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + d->Name), "kernel32.dll") != 0) continue;
        if (d->OriginalFirstThunk == 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

// Puts `replacement` into the slot of `name` and gives back what it held;
// nothing when this program never calls that function.
template <typename F>
F swap(const char* name, F replacement) {
    void** slot = importSlot(name);
    if (!slot || !replacement) return nullptr;
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    void* previous = *slot;
    *slot = reinterpret_cast<void*>(replacement);
    VirtualProtect(slot, sizeof *slot, old, &old);
    return reinterpret_cast<F>(previous);
}

}  // namespace

FileCalls::FileCalls(std::function<void(const FileCall&)> before)
    : FileCalls(std::move(before), nullptr) {}

FileCalls::FileCalls(std::function<void(const FileCall&)> before,
                     std::function<unsigned long(const std::wstring&)> failWrite) {
    {
        std::lock_guard<std::mutex> hold(lock);
        recorded.clear();
        opened.clear();
    }
    beforeCall = std::move(before);
    writeFailure = std::move(failWrite);
    if (writeFailure) realWrite = swap("WriteFile", &failingWrite);
    realCreate = swap("CreateFileW", &recordCreate);
    realFlush = swap("FlushFileBuffers", &recordFlush);
    realMove = swap("MoveFileExW", &recordMove);
    realDelete = swap("DeleteFileW", &recordDelete);
    realRemoveFolder = swap("RemoveDirectoryW", &recordRemoveFolder);
}

FileCalls::~FileCalls() {
    if (writeFailure) swap("WriteFile", realWrite);
    writeFailure = nullptr;
    beforeCall = nullptr;
    swap("CreateFileW", realCreate);
    swap("FlushFileBuffers", realFlush);
    swap("MoveFileExW", realMove);
    swap("DeleteFileW", realDelete);
    swap("RemoveDirectoryW", realRemoveFolder);
}

std::vector<FileCall> FileCalls::calls() const {
    std::lock_guard<std::mutex> hold(lock);
    return recorded;
}

}  // namespace testenv
