// update::safePath agrees with a second, independent statement of the rule.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/check.h"
#include "update/manifest.h"

namespace {

// Split at every '/' first, then judge each piece on its own.
bool reference(const std::string& path) {
    if (path.size() < 1 || path.size() > 200) return false;
    static const char allowed[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -._";
    std::size_t begin = 0;
    for (;;) {
        const std::size_t slash = path.find('/', begin);
        const std::string piece =
            path.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        if (piece.empty() || piece == "." || piece == "..") return false;
        const char last = piece[piece.size() - 1];
        if (last == '.' || last == ' ') return false;
        for (char c : piece)
            if (c == '\0' || std::strchr(allowed, c) == nullptr) return false;
        if (slash == std::string::npos) return true;
        begin = slash + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path(reinterpret_cast<const char*>(data), size);
    const bool ok = update::safePath(path);
    FUZZ_CHECK(ok == reference(path));
    if (ok) {
        // What the installer relies on, stated once more in plain terms.
        FUZZ_CHECK(path[0] != '/' && path.find("//") == std::string::npos);
        FUZZ_CHECK(path.find('\\') == std::string::npos && path.find(':') == std::string::npos);
        FUZZ_CHECK(path != ".." && path.compare(0, 3, "../") != 0 &&
                   path.find("/../") == std::string::npos);
    }
    return 0;
}
