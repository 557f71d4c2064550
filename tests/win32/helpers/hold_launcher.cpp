// Test helper: stands in for an open launcher of this user. It holds the
// one-launcher lock and shows a window of the launcher's class until that
// window is closed, or, with "stays", until the process is ended (it ignores a
// request to close, as a launcher that no longer answers would).
//
//   hold_launcher NAME closes|stays READY
//
// NAME is the lock's name, or "user" for this user's own (launcherMutexName()).
// READY is a file created once the lock is held and the window shows. Exit
// code 0 after a close, 2 when the lock was held already, 1 on bad arguments
// or when the window cannot be made.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "launcher/core/launcher_lock.h"
#include "launcher/system/single_instance.h"

namespace {

bool stays = false;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE && stays) return 0;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 4) return 1;
    const std::wstring name = lstrcmpW(argv[1], L"user") == 0 ? launcher::launcherMutexName() : argv[1];
    stays = lstrcmpW(argv[2], L"stays") == 0;
    if (!launcher::claimLauncher(name)) return 2;

    WNDCLASSW type = {};
    type.lpfnWndProc = procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = launcher::windowClass;
    if (!RegisterClassW(&type)) return 1;
    const HWND window = CreateWindowExW(0, launcher::windowClass, L"Sylvaran (test)", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                        200, nullptr, nullptr, type.hInstance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    const HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
