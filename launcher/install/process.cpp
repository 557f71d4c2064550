/*
 * Starts a program through CreateProcessW and reports only whether it could be created, without
 * waiting for it to end.
 */
#include "launcher/install/process.h"

#include <windows.h>

namespace launcher {

bool startProcess(const std::wstring& exe, const std::wstring& dir, unsigned long flags,
                  std::wstring commandLine) {
    if (commandLine.empty()) commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(exe.empty() ? nullptr : exe.c_str(), &commandLine[0], nullptr, nullptr,
                        FALSE, flags, nullptr, dir.c_str(), &startup, &process))
        return false;
    // Closing these handles does not end the child; kept open, they would leak at each start.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace launcher
