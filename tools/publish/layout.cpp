#include "tools/publish/layout.h"

namespace fs = std::filesystem;

namespace publish {

fs::path versionsListOf(const fs::path& server) { return server / "versions.txt"; }
fs::path serverFileOf(const fs::path& server) { return server / "server.txt"; }
fs::path launcherTextOf(const fs::path& server) { return server / "launcher.txt"; }
fs::path launcherFileOf(const fs::path& server) { return server / "sylvaran-launcher.exe"; }
fs::path contentsOf(const fs::path& server) { return server / "files"; }
fs::path manifestsOf(const fs::path& server) { return server / "versions"; }

fs::path manifestOf(const fs::path& server, const std::string& version) {
    return manifestsOf(server) / (version + ".txt");
}

fs::path notesOf(const fs::path& server, const std::string& version) {
    return manifestsOf(server) / (version + ".md");
}

bool isDigest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) return false;
    return true;
}

std::string plainVersion(const std::string& text) {
    update::Version v;
    if (!update::parseVersion(text, v)) return text;
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

bool isPlainVersion(const std::string& text) { return plainVersion(text) == text; }

bool isCalendarDate(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1];
}

bool isUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t more;
        unsigned long code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (text.size() - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += more + 1;
    }
    return true;
}

std::string listText(const std::vector<update::Version>& versions) {
    std::string text;
    for (const update::Version& v : versions) text += v.text + " " + v.date + "\n";
    return text;
}

bool serverVersionIn(const std::string& text, std::string& version) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty() && s[0] == 'v') s.erase(0, 1);
    update::Version parsed;
    if (!update::parseVersion(s, parsed)) return false;
    version = s;
    return true;
}

std::string bytesText(std::uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, " ");
    return digits + (bytes > 1 ? " octets" : " octet");
}

std::string counted(std::uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n > 1 ? many : one);
}

}  // namespace publish
