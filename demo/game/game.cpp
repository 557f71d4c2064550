// A stand-in for the game, built twice from this file: "sylva.exe" (GUI
// subsystem) and "sylva.console.exe" (console subsystem, SYLVA_CONSOLE
// defined). It shows which version started and from which folder, so that a
// person trying the demo sees that the launcher started the right one.
//
// For tests, driven by the environment:
//   SYLVARAN_GAME_REPORT=<file>  write a report to <file> (UTF-8, replaced
//       whole): the command line, the current folder, the own path, then
//       "console" or "normal", one per line ending in "\n"; then end with
//       exit code 0 and no window.
//   SYLVARAN_GAME_HOLD=<file>    open <file> (relative paths are taken from
//       the exe's folder) with no sharing before anything else and keep it
//       open until the process ends; with a report, the process then waits
//       60 s (or until it is killed) instead of ending. A fifth report line
//       says "hold ok" or "hold failed".
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#include <string>

namespace {

#ifdef SYLVA_CONSOLE
const bool consoleBuild = true;
#else
const bool consoleBuild = false;
#endif

const DWORD holdMilliseconds = 60 * 1000;

// Owns a file handle; closes it on every way out.
class File {
public:
    explicit File(HANDLE h = INVALID_HANDLE_VALUE) : handle(h) {}
    ~File() {
        if (valid()) CloseHandle(handle);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    HANDLE get() const { return handle; }
    void reset(HANDLE h) {
        if (valid()) CloseHandle(handle);
        handle = h;
    }

private:
    HANDLE handle;
};

std::wstring environment(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::wstring();
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name, &value[0], n);
    value.resize(n);
    return value;
}

std::wstring modulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);  // truncated: try a larger buffer
    }
}

std::wstring currentFolder() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return std::wstring();
    std::wstring folder(n, L'\0');
    n = GetCurrentDirectoryW(n, &folder[0]);
    folder.resize(n);
    return folder;
}

// The folder part of a path, with its trailing backslash.
std::wstring folderOf(const std::wstring& path) {
    std::wstring::size_type slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n,
                        nullptr, nullptr);
    return bytes;
}

std::wstring fromUtf8(const std::string& bytes) {
    if (bytes.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
    return text;
}

// The first line of "version.txt" beside the exe, trimmed; the demo server
// publishes one per version. Without it, the name of the exe's folder, which
// the launcher names after the version.
std::wstring versionName(const std::wstring& folder) {
    File file(CreateFileW((folder + L"version.txt").c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
        char buffer[256];
        DWORD got = 0;
        if (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            std::string text(buffer, got);
            if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
            text = text.substr(0, text.find_first_of("\r\n"));
            const char* blanks = " \t";
            std::string::size_type first = text.find_first_not_of(blanks);
            if (first != std::string::npos) {
                text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
                std::wstring version = fromUtf8(text);
                if (!version.empty()) return version;
            }
        }
    }
    std::wstring trimmed = folder;
    while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
    std::wstring::size_type slash = trimmed.find_last_of(L"\\/:");
    std::wstring name = slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
    return name.empty() ? std::wstring(L"?") : name;
}

// Writes the whole report to a temporary file beside the target and moves it
// over the target, so that a reader polling the target never sees a part.
bool writeReport(const std::wstring& target, const std::string& content) {
    std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    bool written = false;
    {
        File file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return false;
        DWORD put = 0;
        written = WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &put,
                            nullptr) &&
                  put == content.size();
    }
    if (written && MoveFileExW(temporary.c_str(), target.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    DeleteFileW(temporary.c_str());
    return false;
}

// Opens the file a test wants held, with no sharing at all, so that no other
// process can open, replace or delete it while this one runs.
HANDLE holdFile(const std::wstring& name, const std::wstring& exeFolder) {
    std::wstring path = name;
    bool absolute = (path.size() >= 2 && path[1] == L':') ||
                    (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
    if (!absolute) path = exeFolder + path;
    return CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Shown {
    std::wstring title;
    std::wstring lines[3];
};

Shown shown;

void printToConsole(const Shown& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    bool console = GetConsoleMode(out, &mode) != 0;
    for (const std::wstring& line : text.lines) {
        std::wstring withEnd = line + L"\r\n";
        DWORD put = 0;
        if (console) {
            WriteConsoleW(out, withEnd.data(), static_cast<DWORD>(withEnd.size()), &put, nullptr);
        } else {  // redirected: UTF-8 bytes
            std::string bytes = toUtf8(line + L"\n");
            WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        }
    }
}

void paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    HBRUSH background = CreateSolidBrush(RGB(24, 40, 32));
    FillRect(dc, &client, background);
    DeleteObject(background);

    HFONT big = CreateFontW(-26, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH, L"Segoe UI");
    HFONT small = CreateFontW(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                              DEFAULT_PITCH, L"Segoe UI");
    HGDIOBJ old = SelectObject(dc, big);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(236, 232, 214));
    RECT line = {24, 32, client.right - 24, 72};
    DrawTextW(dc, shown.lines[0].c_str(), -1, &line, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

    SelectObject(dc, small);
    SetTextColor(dc, RGB(196, 208, 190));
    line = {24, 92, client.right - 24, 116};
    DrawTextW(dc, shown.lines[1].c_str(), -1, &line,
              DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS);
    line = {24, 132, client.right - 24, 156};
    DrawTextW(dc, shown.lines[2].c_str(), -1, &line, DT_SINGLELINE | DT_NOPREFIX);

    SelectObject(dc, old);
    DeleteObject(small);
    DeleteObject(big);
    EndPaint(window, &ps);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int showWindow(HINSTANCE instance) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClass.lpszClassName = L"SylvaranDemoGame";
    if (!RegisterClassExW(&windowClass)) return 1;

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame = {0, 0, 640, 200};
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, shown.title.c_str(), style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

int run(HINSTANCE instance) {
    const std::wstring self = modulePath();
    const std::wstring exeFolder = folderOf(self);

    File held;
    const std::wstring holdName = environment(L"SYLVARAN_GAME_HOLD");
    if (!holdName.empty()) held.reset(holdFile(holdName, exeFolder));

    const std::wstring reportPath = environment(L"SYLVARAN_GAME_REPORT");
    if (!reportPath.empty()) {
        std::string report = toUtf8(GetCommandLineW()) + "\n" + toUtf8(currentFolder()) + "\n" +
                             toUtf8(self) + "\n" + (consoleBuild ? "console" : "normal") + "\n";
        if (!holdName.empty()) report += held.valid() ? "hold ok\n" : "hold failed\n";
        if (!writeReport(reportPath, report)) return 1;
        if (held.valid()) Sleep(holdMilliseconds);
        return 0;
    }

    const std::wstring version = versionName(exeFolder);
    shown.title = L"Sylvaran " + version;
    shown.lines[0] = L"Sylvaran \u2014 version " + version;
    // Without its trailing backslash, so that a path too long for the line
    // loses its middle and keeps the version folder's name.
    shown.lines[1] = L"Dossier : " + exeFolder.substr(0, exeFolder.size() - 1);
    shown.lines[2] = L"Ceci est un jeu de d\u00e9monstration.";
    if (consoleBuild) printToConsole(shown);
    return showWindow(instance);
}

}  // namespace

#ifdef SYLVA_CONSOLE
int main() {
    return run(GetModuleHandleW(nullptr));
}
#else
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return run(instance);
}
#endif
