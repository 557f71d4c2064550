#include "launcher/core/log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "launcher/core/handles.h"
#include "launcher/core/text.h"

namespace launcher {

namespace {

constexpr std::size_t eventLimit = 4000;

// The log's own lock and where it writes. Made once and never freed, so that
// detached workers still logging at process end find it whole.
struct LogFile {
    std::mutex lock;
    std::wstring path;
};

LogFile& logFile() {
    static LogFile* const file = new LogFile;
    return *file;
}

// Open for appending only: each WriteFile then lands at the end as one piece,
// also beside another launcher process writing the same file. Readers and a
// rename by the other process stay possible.
KernelHandle openForAppend(const std::wstring& path, DWORD disposition) {
    const DWORD access = FILE_APPEND_DATA | (disposition == CREATE_ALWAYS ? FILE_WRITE_DATA : 0);
    return KernelHandle(CreateFileW(path.c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string timestamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

bool endsUrl(char c) { return c == ' ' || c == '"' || c == '<' || c == '>'; }

// The variable's value without a final backslash; empty when it is not set.
std::wstring folderIn(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
    std::wstring folder = n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// True when `path` is `folder` or lies below it, letter case ignored.
bool within(const std::wstring& path, const std::wstring& folder) {
    return !folder.empty() && path.size() >= folder.size() &&
           (path.size() == folder.size() || path[folder.size()] == L'\\') &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string loggable(const std::string& event) {
    std::string out = event;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';

    const std::string elided = "\xE2\x80\xA6";  // U+2026
    for (std::size_t at = out.find("://"); at != std::string::npos; at = out.find("://", at)) {
        const std::size_t start = at + 3;
        std::size_t end = start;
        while (end < out.size() && !endsUrl(out[end])) ++end;
        std::size_t authorityEnd = out.find_first_of("/?#", start);
        if (authorityEnd > end) authorityEnd = end;
        const std::size_t user = authorityEnd > start ? out.rfind('@', authorityEnd - 1) : std::string::npos;
        if (user != std::string::npos && user >= start) {
            out.erase(start, user + 1 - start);
            end -= user + 1 - start;
        }
        const std::size_t query = out.find('?', start);
        if (query != std::string::npos && query < end) {
            out.replace(query, end - query, "?" + elided);
            end = query + 1 + elided.size();
        }
        at = end;
    }

    if (out.size() > eventLimit) {
        std::size_t cut = eventLimit;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out += elided;
    }
    return out;
}

std::string loggedPath(const std::wstring& full) {
    std::wstring path = full;
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        path = L"\\\\" + path.substr(8);
    else if (path.compare(0, 4, L"\\\\?\\") == 0)
        path.erase(0, 4);
    for (const wchar_t* name : {L"APPDATA", L"USERPROFILE"}) {
        const std::wstring folder = folderIn(name);
        if (within(path, folder))
            return "%" + toUtf8(name) + "%" + toUtf8(path.substr(folder.size()));
    }
    return toUtf8(path);
}

void startLog(const std::wstring& folder) {
    LogFile& log = logFile();
    std::lock_guard<std::mutex> hold(log.lock);
    log.path = folder + L"launcher.log";
}

std::wstring logPath() {
    LogFile& log = logFile();
    std::lock_guard<std::mutex> hold(log.lock);
    return log.path;
}

void logEvent(const std::string& event) {
    const std::string line = timestamp() + "  " + loggable(event) + "\r\n";
    LogFile& log = logFile();
    std::lock_guard<std::mutex> hold(log.lock);
    if (log.path.empty()) return;
    KernelHandle file = openForAppend(log.path, OPEN_ALWAYS);
    if (!file.valid()) return;
    LARGE_INTEGER size = {};
    if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
        static_cast<unsigned long long>(size.QuadPart) + line.size() > logLimit) {
        file.close();
        // When the old file cannot be moved aside (held without sharing by
        // some other program), it starts again empty: the newest events are
        // the ones support needs.
        const bool moved = MoveFileExW(log.path.c_str(), (log.path + L".1").c_str(),
                                       MOVEFILE_REPLACE_EXISTING) != 0;
        file = openForAppend(log.path, moved ? OPEN_ALWAYS : CREATE_ALWAYS);
        if (!file.valid()) return;
    }
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace launcher
