// The Windows-side helper of the end-to-end driver (tests/e2e/driver.py), for
// what only a Windows process can do under Wine. Output is UTF-8 on stdout,
// one JSON object a line; the exit code says whether the command worked, and
// the last line, {"exit": N}, says it again: the Unix process of a Wine
// program that has done its work may still die on its way out (glibc's
// ld.so fails an assertion in _dl_fini, status 127, now and then on a busy
// machine), and the driver then reads the code from that line.
//
//   winhelper run [--set NAME=VALUE]... [--unset NAME]... [--cd DIR] -- EXE [ARG...]
//       Starts EXE with this environment changed as asked (Wine rebuilds APPDATA
//       from its registry for a program started from Linux, but not for one that
//       a Windows program starts), prints {"pid": N}, waits for it and exits with
//       its exit code (120 when it could not be started, after {"error": CODE};
//       a start that Wine lost before the program ran is tried again).
//   winhelper windows
//       One line per top-level window: hwnd, pid and exe of its process, class,
//       title, visibility, whether it is the foreground window, the client
//       area's size and its top-left corner on the screen (ClientToScreen), and
//       the texts of its child windows.
//   winhelper link PATH
//       The content of a shell link: target, working folder, icon, description,
//       arguments (exit code 1 when it cannot be read).
//   winhelper close HWND
//       Posts WM_CLOSE to a window.
//   winhelper folder CSIDL
//       {"path": ...}: the shell folder that CSIDL (decimal) names.
//   winhelper modules PID
//       One {"module": path} line per module loaded in that process.
//   winhelper kill PID
//       Ends that process with exit code 99 (cleanup of what a test started).
//   winhelper accessible HWND
//       What a screen reader reads of that window, through
//       AccessibleObjectFromWindow from this other process: one line per child
//       of its client object and per child of those that are objects
//       ("path": "3" or "2/1"), with role, name, value and state.
#include <windows.h>
#include <objbase.h>
#include <oleacc.h>
#include <shlobj.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        nullptr);
    return out;
}

std::string json(const std::wstring& text) {
    std::string out = "\"";
    for (const unsigned char c : utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void print(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
}

// Quoting that CommandLineToArgvW and the C runtime undo exactly.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

int run(int argc, wchar_t** argv) {
    std::wstring dir;
    int i = 2;
    for (; i < argc && lstrcmpW(argv[i], L"--") != 0; ++i) {
        const std::wstring option = argv[i];
        if (i + 1 >= argc) return 2;
        const std::wstring value = argv[++i];
        if (option == L"--set") {
            const std::size_t equals = value.find(L'=');
            if (equals == std::wstring::npos) return 2;
            SetEnvironmentVariableW(value.substr(0, equals).c_str(), value.substr(equals + 1).c_str());
        } else if (option == L"--unset") {
            SetEnvironmentVariableW(value.c_str(), nullptr);
        } else if (option == L"--cd") {
            dir = value;
        } else {
            return 2;
        }
    }
    if (i + 1 >= argc) return 2;
    const std::wstring exe = argv[i + 1];
    std::wstring commandLine = quoted(exe);
    for (int k = i + 2; k < argc; ++k) commandLine += L" " + quoted(argv[k]);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // On a busy machine Wine's new process now and then dies before its
    // loader is done, before any of its code ran: CreateProcessW then fails
    // with ERROR_INTERNAL_ERROR, and another start is the same start.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                 dir.empty() ? nullptr : dir.c_str(), &startup, &process);
        error = started ? 0 : GetLastError();
        if (!started && error != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) {
        print("{\"error\": " + std::to_string(error) + "}");
        return 120;
    }
    CloseHandle(process.hThread);
    print("{\"pid\": " + std::to_string(process.dwProcessId) + "}");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Read without sending a message: a window of another process answers from
// the text the system keeps for it, even while its thread is busy or ending.
std::wstring textOf(HWND window) {
    wchar_t buffer[4096] = {};
    GetWindowTextW(window, buffer, 4096);
    return buffer;
}

std::wstring classOf(HWND window) {
    wchar_t buffer[256] = {};
    GetClassNameW(window, buffer, 256);
    return buffer;
}

std::wstring exeOf(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return std::wstring();
    wchar_t buffer[1024] = {};
    DWORD size = 1024;
    if (!QueryFullProcessImageNameW(process, 0, buffer, &size)) buffer[0] = 0;
    CloseHandle(process);
    return buffer;
}

BOOL CALLBACK addChild(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

BOOL CALLBACK addTop(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

int windows() {
    std::vector<HWND> tops;
    EnumWindows(addTop, reinterpret_cast<LPARAM>(&tops));
    const HWND foreground = GetForegroundWindow();
    for (const HWND window : tops) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        RECT client = {};
        GetClientRect(window, &client);
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        std::vector<HWND> children;
        EnumChildWindows(window, addChild, reinterpret_cast<LPARAM>(&children));
        std::string texts;
        for (const HWND child : children) {
            if (!texts.empty()) texts += ", ";
            texts += json(textOf(child));
        }
        print("{\"hwnd\": " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) +
              ", \"pid\": " + std::to_string(pid) + ", \"exe\": " + json(exeOf(pid)) +
              ", \"class\": " + json(classOf(window)) + ", \"title\": " + json(textOf(window)) +
              ", \"visible\": " + (IsWindowVisible(window) ? "true" : "false") +
              ", \"foreground\": " + (window == foreground ? "true" : "false") +
              ", \"client\": [" + std::to_string(client.right) + ", " + std::to_string(client.bottom) +
              "], \"origin\": [" + std::to_string(origin.x) + ", " + std::to_string(origin.y) +
              "], \"texts\": [" + texts + "]}");
    }
    return 0;
}

int link(const std::wstring& path) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* shellLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
        return 1;
    IPersistFile* file = nullptr;
    int result = 1;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
            wchar_t target[1024] = {}, dir[1024] = {}, icon[1024] = {}, description[1024] = {},
                    arguments[1024] = {};
            int index = -1;
            shellLink->GetPath(target, 1024, nullptr, SLGP_RAWPATH);
            shellLink->GetWorkingDirectory(dir, 1024);
            shellLink->GetIconLocation(icon, 1024, &index);
            shellLink->GetDescription(description, 1024);
            shellLink->GetArguments(arguments, 1024);
            print("{\"path\": " + json(target) + ", \"workdir\": " + json(dir) + ", \"icon\": " +
                  json(icon) + ", \"iconIndex\": " + std::to_string(index) + ", \"description\": " +
                  json(description) + ", \"arguments\": " + json(arguments) + "}");
            result = 0;
        }
        file->Release();
    }
    shellLink->Release();
    return result;
}

int folder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer))) return 1;
    print("{\"path\": " + json(buffer) + "}");
    return 0;
}

int modules(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return 1;
    HMODULE list[1024];
    DWORD bytes = 0;
    int result = 1;
    if (EnumProcessModules(process, list, sizeof list, &bytes)) {
        for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 1024; ++i) {
            wchar_t name[1024] = {};
            if (GetModuleFileNameExW(process, list[i], name, 1024))
                print("{\"module\": " + json(name) + "}");
        }
        result = 0;
    }
    CloseHandle(process);
    return result;
}

int kill(DWORD pid) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process) return 1;
    const BOOL ended = TerminateProcess(process, 99);
    CloseHandle(process);
    return ended ? 0 : 1;
}

// IID_IAccessible, spelled out: the import library's is a thunk in a static link.
const IID accessibleIid = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

std::wstring bstrText(HRESULT result, BSTR text) {
    std::wstring out = result == S_OK && text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    if (text) SysFreeString(text);
    return out;
}

void describe(IAccessible* object, const std::string& prefix, int depth) {
    long count = 0;
    if (object->get_accChildCount(&count) != S_OK) return;
    for (long id = 1; id <= count; ++id) {
        VARIANT child;
        VariantInit(&child);
        child.vt = VT_I4;
        child.lVal = id;
        const std::string path = prefix + std::to_string(id);
        IDispatch* dispatch = nullptr;
        IAccessible* sub = nullptr;
        if (object->get_accChild(child, &dispatch) == S_OK && dispatch) {
            dispatch->QueryInterface(accessibleIid, reinterpret_cast<void**>(&sub));
            dispatch->Release();
        }
        IAccessible* target = sub ? sub : object;
        VARIANT self = child;
        if (sub) self.lVal = CHILDID_SELF;
        BSTR name = nullptr, value = nullptr;
        const HRESULT named = target->get_accName(self, &name);
        const std::wstring nameText = bstrText(named, name);
        const HRESULT valued = target->get_accValue(self, &value);
        const std::wstring valueText = bstrText(valued, value);
        VARIANT role, state;
        VariantInit(&role);
        VariantInit(&state);
        target->get_accRole(self, &role);
        target->get_accState(self, &state);
        print("{\"path\": \"" + path + "\", \"role\": " + std::to_string(role.vt == VT_I4 ? role.lVal : -1) +
              ", \"state\": " + std::to_string(state.vt == VT_I4 ? state.lVal : -1) + ", \"name\": " +
              json(nameText) + ", \"value\": " + json(valueText) + "}");
        if (sub) {
            if (depth < 2) describe(sub, path + "/", depth + 1);
            sub->Release();
        }
    }
}

int accessible(HWND window) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccessible* client = nullptr;
    const HRESULT found = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), accessibleIid,
                                                     reinterpret_cast<void**>(&client));
    if (found != S_OK || !client) return 1;
    describe(client, "", 0);
    client->Release();
    CoUninitialize();
    return 0;
}

int command(int argc, wchar_t** argv) {
    if (argc >= 2 && lstrcmpW(argv[1], L"run") == 0) return run(argc, argv);
    if (argc == 2 && lstrcmpW(argv[1], L"windows") == 0) return windows();
    if (argc == 3 && lstrcmpW(argv[1], L"link") == 0) return link(argv[2]);
    if (argc == 3 && lstrcmpW(argv[1], L"close") == 0) {
        const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(_wtoi64(argv[2])));
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (argc == 3 && lstrcmpW(argv[1], L"folder") == 0) return folder(_wtoi(argv[2]));
    if (argc == 3 && lstrcmpW(argv[1], L"modules") == 0) return modules(static_cast<DWORD>(_wtoi(argv[2])));
    if (argc == 3 && lstrcmpW(argv[1], L"kill") == 0) return kill(static_cast<DWORD>(_wtoi(argv[2])));
    if (argc == 3 && lstrcmpW(argv[1], L"accessible") == 0)
        return accessible(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(_wtoi64(argv[2]))));
    std::fputs("usage: winhelper run|windows|link PATH|close HWND|folder CSIDL|modules PID|kill PID|"
               "accessible HWND\n",
               stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int code = command(argc, argv);
    print("{\"exit\": " + std::to_string(code) + "}");
    return code;
}
