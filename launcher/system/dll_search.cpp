#include "launcher/system/dll_search.h"

#include <windows.h>

namespace launcher {

void restrictDllSearch() {
    // Looked up rather than imported: Windows 7 only has it with KB2533623, and
    // the launcher must still start there.
    using SetDefault = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
    if (found &&
        reinterpret_cast<SetDefault>(reinterpret_cast<void (*)()>(found))(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    SetDllDirectoryW(L"");
}

}  // namespace launcher
