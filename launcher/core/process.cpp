/*
 * Wraps one CreateProcessW call and reports only success or failure; the child inherits no handles
 * and gets this process's environment.
 */
#include "launcher/core/process.h"

#include <windows.h>

#include "launcher/core/handles.h"

namespace launcher {

bool startProcess(const std::wstring& exe, const std::wstring& dir, unsigned long flags,
                  std::wstring commandLine) {
    // CreateProcessW may write into the command line, so it needs this function's own copy; the
    // quotes keep a path with blanks in one piece.
    if (commandLine.empty()) commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(exe.empty() ? nullptr : exe.c_str(), &commandLine[0], nullptr, nullptr,
                        FALSE, flags, nullptr, dir.c_str(), &startup, &process))
        return false;
    // The program runs on its own: neither handle is kept.
    const KernelHandle thread(process.hThread), started(process.hProcess);
    return true;
}

}  // namespace launcher
