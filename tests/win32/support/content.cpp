#include "tests/win32/support/content.h"

#include <windows.h>

#include "tests/win32/support/test_env.h"

namespace testenv {

std::string noise(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 7;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

update::File entryOf(const std::string& content) {
    return update::File{sha256Hex(content), content.size()};
}

std::vector<std::wstring> filesBelow(const std::wstring& folder) {
    std::vector<std::wstring> found;
    for (const auto& name : entries(folder)) {
        const DWORD attributes = GetFileAttributesW((folder + name).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            for (auto& inner : filesBelow(folder + name + L"\\")) found.push_back(inner);
        } else {
            found.push_back(folder + name);
        }
    }
    return found;
}

std::vector<std::wstring> partFiles(const std::wstring& folder) {
    std::vector<std::wstring> found;
    for (auto& path : filesBelow(folder))
        if (path.back() == L'~') found.push_back(path);
    return found;
}

}  // namespace testenv
