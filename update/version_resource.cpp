#include "update/version_resource.h"

#include <cstdint>

namespace update {

bool launcherVersionIn(const std::string& exe, LauncherVersion& out) {
    // The resource block: a 6-byte header, the key in UTF-16 with its NUL, two
    // bytes of padding to a 4-byte boundary, then the fixed block, which
    // starts with its signature 0xFEEF04BD and holds the file version in its
    // third and fourth 32-bit words (most significant half first).
    static const char key[] = "VS_VERSION_INFO";
    std::string wide;
    for (const char* c = key; ; ++c) {
        wide += *c;
        wide += '\0';
        if (!*c) break;
    }
    const std::size_t need = wide.size() + 2 + 16;
    for (std::size_t at = exe.find(wide); at != std::string::npos && exe.size() - at >= need;
         at = exe.find(wide, at + 1)) {
        const unsigned char* fixed =
            reinterpret_cast<const unsigned char*>(exe.data() + at + wide.size() + 2);
        auto word = [fixed](int i) {
            return static_cast<std::uint32_t>(fixed[4 * i]) |
                   static_cast<std::uint32_t>(fixed[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(fixed[4 * i + 2]) << 16 |
                   static_cast<std::uint32_t>(fixed[4 * i + 3]) << 24;
        };
        if (word(0) != 0xFEEF04BDu) continue;
        out.parts[0] = static_cast<std::uint16_t>(word(2) >> 16);
        out.parts[1] = static_cast<std::uint16_t>(word(2) & 0xFFFF);
        out.parts[2] = static_cast<std::uint16_t>(word(3) >> 16);
        out.parts[3] = static_cast<std::uint16_t>(word(3) & 0xFFFF);
        return true;
    }
    return false;
}

}  // namespace update
