#include "launcher/install/pending.h"

#include <windows.h>

#include <string_view>

#include "launcher/core/files.h"
#include "launcher/core/paths.h"
#include "launcher/install/installer.h"
#include "update/lines.h"
#include "update/protocol.h"

namespace launcher {

namespace {

// The entries of the list's text, the last one of each path. A line that a
// kill cut short does not read and is left out: its change had not begun.
std::map<std::string, update::File> entriesOf(const std::string& text) {
    std::map<std::string, update::File> entries;
    update::LineReader lines(text);
    std::string_view line;
    update::Manifest one;
    while (lines.next(line)) {
        if (line.substr(0, 5) != "file ") continue;
        if (!update::parse("version 0\n" + std::string(line) + "\n", one) || one.files.size() != 1) continue;
        entries[one.files.begin()->first] = one.files.begin()->second;
    }
    return entries;
}

bool sizeOf(const std::wstring& path, unsigned long long& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

}  // namespace

PendingList::PendingList(const std::wstring& folder) : path_(folder + pendingName), folder_(folder) {}

bool PendingList::settle(update::Manifest& local, const std::wstring& marker) {
    const auto entries = entriesOf(readFile(path_));
    // The record keeps one spelling of a path: an entry finds its record
    // under any letter case.
    std::map<std::string, std::string> spelled;
    for (const auto& recorded : local.files) spelled.emplace(update::lowered(recorded.first), recorded.first);
    for (const auto& entry : entries) {
        const std::string& path = entry.first;
        const update::File& wanted = entry.second;
        paths_.insert(path);
        const auto spelling = spelled.find(update::lowered(path));
        const auto recorded =
            spelling == spelled.end() ? local.files.end() : local.files.find(spelling->second);
        const bool hasRecord = recorded != local.files.end();
        const auto forget = [&] {
            if (hasRecord) local.files.erase(recorded);
            if (spelling != spelled.end()) spelled.erase(spelling);
        };
        const std::wstring file = localPath(folder_, path);
        unsigned long long size = 0;
        if (!sizeOf(file, size)) {
            forget();
        } else if (hasRecord && recorded->second == wanted) {
            continue;
        } else if (size == wanted.size && (!hasRecord || recorded->second.size != wanted.size)) {
            forget();
            local.files[path] = wanted;
            spelled[update::lowered(path)] = path;
        } else if (!(hasRecord && size == recorded->second.size && recorded->second.size != wanted.size)) {
            // Old or new content of one size: unknown, so it goes; a later
            // run fetches it again if it is still wanted.
            forget();
            std::string error;
            if (linkFree(folder_, path, error)) {
                clearReadOnly(file);
                DeleteFileW(file.c_str());
            }
        }
    }
    // The list keeps naming every path, now with what the record says of it,
    // so that settling it again changes nothing.
    update::Manifest kept;
    for (const auto& entry : entries) {
        const auto recorded = local.files.find(entry.first);
        kept.files[entry.first] = recorded != local.files.end() ? recorded->second : entry.second;
    }
    return replaceFile(marker, update::write(local)) && replaceFile(path_, update::write(kept));
}

bool PendingList::note(const std::string& path, const update::File& file) {
    if (!file_.valid()) {
        // GENERIC_WRITE, which FlushFileBuffers needs; the writes go at the end.
        file_ = KernelHandle(CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_.valid()) return false;
        if (GetLastError() != ERROR_ALREADY_EXISTS) madeNow_ = true;
        LARGE_INTEGER zero = {};
        if (!SetFilePointerEx(file_.get(), zero, nullptr, FILE_END)) return false;
    }
    const std::string line = "file " + file.sha256 + " " + std::to_string(file.size) + " " + path + "\n";
    DWORD written = 0;
    if (!WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
        written != line.size() || !FlushFileBuffers(file_.get())) {
        diskFull_ = launcher::diskFull(GetLastError());
        return false;
    }
    paths_.insert(path);
    return true;
}

bool PendingList::remove() {
    file_.close();
    return DeleteFileW(path_.c_str()) || GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace launcher
