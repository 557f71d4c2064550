// A small Windows-side helper for the end-to-end driver (tests/e2e/driver.py),
// for what only a Windows process can do under Wine:
//
//   winhelper run NAME=VALUE... -- PROGRAM [ARG...]
//       Sets the variables in its own environment (Wine would otherwise put
//       its own APPDATA over the one given from Linux), starts PROGRAM with
//       them, prints "pid N" (the Windows process id), waits for it and exits
//       with its exit code.
//   winhelper origin PID CLASS
//       Prints "X Y W H": the screen position of the client area's top-left
//       corner (ClientToScreen) and the client size of the visible top-level
//       window of class CLASS that belongs to process PID. Exits 1 if none.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    int slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

int run(int argc, wchar_t** argv) {
    int i = 2;
    for (; i < argc && std::wcscmp(argv[i], L"--") != 0; ++i) {
        const std::wstring pair = argv[i];
        const auto eq = pair.find(L'=');
        if (eq == std::wstring::npos || eq == 0) return 2;
        SetEnvironmentVariableW(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str());
    }
    if (i + 1 >= argc) return 2;
    std::wstring commandLine;
    for (int k = i + 1; k < argc; ++k) commandLine += (k > i + 1 ? L" " : L"") + quoted(argv[k]);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(argv[i + 1], &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::printf("error %lu\n", GetLastError());
        std::fflush(stdout);
        return 3;
    }
    std::printf("pid %lu\n", pi.dwProcessId);
    std::fflush(stdout);
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

struct Search {
    DWORD process;
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    wchar_t name[256] = {};
    GetClassNameW(hwnd, name, 256);
    if (process == s->process && IsWindowVisible(hwnd) && std::wcscmp(name, s->className) == 0) {
        s->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

int origin(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    Search s = {static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)), argv[3], nullptr};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
    if (!s.found) return 1;
    POINT p = {0, 0};
    ClientToScreen(s.found, &p);
    RECT r = {};
    GetClientRect(s.found, &r);
    std::printf("%ld %ld %ld %ld\n", p.x, p.y, r.right - r.left, r.bottom - r.top);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    int code = 2;
    if (std::wcscmp(argv[1], L"run") == 0) code = run(argc, argv);
    if (std::wcscmp(argv[1], L"origin") == 0) code = origin(argc, argv);
    LocalFree(argv);
    return code;
}
