// Holds the Wine desktop for a whole test run. Wine starts its desktop process
// (explorer.exe /desktop) from the first program that makes a window, and that
// process keeps the output of that program open until the last window of the
// run is gone; a test binary whose output stays open is not finished for ctest.
// Started first, with no output of a test, this program owns the desktop
// instead. It writes the file named by its argument once the desktop exists,
// then waits until the run ends it (wineserver -k).
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    if (!window || !GetDesktopWindow()) return 1;
    if (argc > 1) {
        HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
