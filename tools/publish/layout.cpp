#include "tools/publish/layout.h"

#include "update/protocol.h"

namespace fs = std::filesystem;

namespace publish {

fs::path placeOf(const fs::path& server, const std::string& relative) {
    return server / fs::u8path(relative).make_preferred();
}


fs::path versionsListOf(const fs::path& server) { return placeOf(server, update::versionsListPath); }
fs::path serverFileOf(const fs::path& server) { return placeOf(server, update::serverFilePath); }
fs::path launcherTextOf(const fs::path& server) { return placeOf(server, update::launcherTextPath); }
fs::path launcherFileOf(const fs::path& server) { return placeOf(server, update::launcherFilePath); }
fs::path contentsOf(const fs::path& server) { return placeOf(server, update::contentsFolder); }
fs::path manifestsOf(const fs::path& server) { return placeOf(server, update::manifestsFolder); }

const char ownFolder[] = ".sylvaran-publish";
const char lockPath[] = ".sylvaran-publish/lock";
const char recordPath[] = ".sylvaran-publish/unused.txt";
fs::path ownFolderOf(const fs::path& server) { return placeOf(server, ownFolder); }

fs::path manifestOf(const fs::path& server, const std::string& version) {
    return placeOf(server, update::manifestPath(version));
}

fs::path notesOf(const fs::path& server, const std::string& version) {
    return placeOf(server, update::notesPath(version));
}

bool isContentName(const std::string& name) {
    return update::isDigest(name) || (name.size() == 68 && update::isDigest(name.substr(0, 64)) &&
                                      name.compare(64, 4, ".tmp") == 0);
}

std::string plainVersion(const std::string& text) {
    update::Version v;
    if (!update::parseVersion(text, v)) return text;
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

bool isPlainVersion(const std::string& text) { return plainVersion(text) == text; }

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

std::string bytesText(std::uint64_t bytes) {
    std::string digits = std::to_string(bytes);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, " ");
    return digits + (bytes > 1 ? " octets" : " octet");
}

std::string counted(std::uint64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n > 1 ? many : one);
}

}  // namespace publish
