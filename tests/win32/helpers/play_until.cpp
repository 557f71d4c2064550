// Test helper: runs `play` for one published version that is not installed and
// freezes it in the middle of a file, so that a test can end this process
// there, as a user or a crash would.
//
//   play_until HOME VERSION READY STATUS FRACTION
//
// HOME is the data folder (ending with a backslash; its launcher.cfg names the
// server). Once the status line contains STATUS and the progress has reached
// FRACTION, the helper keeps the shared lock, so that the worker stops in its
// next progress report, before that piece is written; it then creates the file
// READY and waits (at most 60 s) to be ended. Exit code 2 when that moment
// never came.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/install/play.h"

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 6) return 1;
    launcher::writeStartup().home = argv[1];
    launcher::writeStartup().exeFolder = argv[1];
    const std::wstring ready = argv[3];
    const std::wstring wanted = argv[4];
    const float fraction = static_cast<float>(std::wcstod(argv[5], nullptr));

    launcher::Row row;
    row.version.text = launcher::toUtf8(argv[2]);
    row.published = true;
    std::thread(launcher::play, row, false).detach();

    for (int i = 0; i < 60000; ++i) {
        {
            auto s = launcher::shared.lock();
            if (s->status.find(wanted) != std::wstring::npos && s->progress >= fraction) {
                HANDLE h = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
                Sleep(60000);
                return 3;
            }
        }
        Sleep(1);
    }
    return 2;
}
