#include "update/launcher_version.h"

#include "update/numbers.h"

namespace update {

bool parseLauncherVersion(const std::string& text, LauncherVersion& out) {
    out = LauncherVersion();
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t end = text.find('.', start);
        if (i == 3) {
            if (end != std::string::npos) return false;
            end = text.size();
        }
        if (end == std::string::npos) return false;
        std::uint64_t value = 0;
        if (!parseCanonicalDecimal(std::string_view(text).substr(start, end - start), 5, value) ||
            value > 65535)
            return false;
        out.parts[i] = static_cast<std::uint16_t>(value);
        start = end + 1;
    }
    return true;
}

std::string launcherVersionText(const LauncherVersion& v) {
    return std::to_string(v.parts[0]) + "." + std::to_string(v.parts[1]) + "." +
           std::to_string(v.parts[2]) + "." + std::to_string(v.parts[3]);
}

bool olderThan(const LauncherVersion& a, const LauncherVersion& b) {
    for (int i = 0; i < 4; ++i)
        if (a.parts[i] != b.parts[i]) return a.parts[i] < b.parts[i];
    return false;
}

}  // namespace update
