// Test helper: runs `play` for one published version, one file at a time,
// and ends its own process, as a crash or the task manager would, just before
// the Nth call that changes the disk or flushes it (FlushFileBuffers,
// MoveFileExW, DeleteFileW, RemoveDirectoryW).
//
//   play_killed HOME VERSION N
//
// HOME is the data folder (ending with a backslash; its launcher.cfg names the
// server). Exit code 9: ended before call N; 0: the run ended first; 1: bad
// arguments.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/install/play.h"
#include "tests/win32/support/file_calls.h"

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 4) return 1;
    launcher::writeStartup().home = argv[1];
    launcher::writeStartup().exeFolder = argv[1];
    launcher::writeStartup().transfers = 1;
    launcher::writeStartup().retryPause = 1;
    const long last = std::wcstol(argv[3], nullptr, 10);
    std::atomic<long> seen{0};
    testenv::FileCalls calls([&](const testenv::FileCall&) {
        if (++seen == last) TerminateProcess(GetCurrentProcess(), 9);
    });

    launcher::Row row;
    row.version.text = launcher::toUtf8(argv[2]);
    row.published = true;
    row.installed = true;
    launcher::play(row, false);
    return 0;
}
