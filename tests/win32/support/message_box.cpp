#include "tests/win32/support/message_box.h"

#include <string>

namespace testenv {

namespace {

struct Search {
    DWORD process;
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    wchar_t caption[64] = {}, kind[64] = {};
    GetClassNameW(hwnd, kind, 64);
    if (process != s->process || std::wstring(kind) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
    // Only now: for a window of this process, GetWindowTextW sends WM_GETTEXT
    // to the window's thread and waits, and a test's thread may be waiting for
    // this one (joining it) with its own window open.
    GetWindowTextW(hwnd, caption, 64);
    if (std::wstring(caption) == s->caption) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND findMessageBox(const wchar_t* caption) {
    Search s = {GetCurrentProcessId(), caption, nullptr};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

}  // namespace testenv
