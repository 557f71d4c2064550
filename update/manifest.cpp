#include "update/manifest.h"

#include <set>

#include "update/lines.h"

namespace update {

namespace {

bool digitsOnly(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::uint64_t decimal(const std::string& digits) {
    std::uint64_t value = 0;
    for (char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

bool isDigest(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool startsWith(const std::string& s, const char* prefix, std::size_t n) {
    return s.compare(0, n, prefix) == 0;
}

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool allowedByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == ' ' || c == '-' || c == '.' || c == '_';
}

bool goodComponent(const std::string& c) {
    if (c.empty() || c == "." || c == "..") return false;
    return c.back() != '.' && c.back() != ' ';
}

}  // namespace

bool parse(const std::string& text, Manifest& out) {
    out.version = 0;
    out.files.clear();
    std::set<std::string> seen;
    bool haveVersion = false;
    LineReader lines(text);
    std::string line;
    while (lines.next(line)) {
        if (line.empty()) continue;
        if (startsWith(line, "version ", 8)) {
            const std::string number = line.substr(8);
            if (haveVersion || number.empty() || number.size() > 9 || !digitsOnly(number))
                return false;
            out.version = static_cast<std::int32_t>(decimal(number));
            haveVersion = true;
        } else if (startsWith(line, "file ", 5)) {
            const std::size_t a = line.find(' ', 5);
            if (a == std::string::npos) return false;
            const std::size_t b = line.find(' ', a + 1);
            if (b == std::string::npos) return false;
            const std::string digest = line.substr(5, a - 5);
            const std::string sizeText = line.substr(a + 1, b - a - 1);
            const std::string path = line.substr(b + 1);
            if (!isDigest(digest)) return false;
            if (sizeText.empty() || sizeText.size() > 12 || !digitsOnly(sizeText)) return false;
            if (!safePath(path)) return false;
            if (!seen.insert(lowered(path)).second) return false;
            File& f = out.files[path];
            f.sha256 = digest;
            f.size = decimal(sizeText);
        } else {
            return false;
        }
    }
    return haveVersion;
}

std::string write(const Manifest& manifest) {
    std::string text = "version " + std::to_string(manifest.version) + "\n";
    for (const auto& entry : manifest.files)
        text += "file " + entry.second.sha256 + " " + std::to_string(entry.second.size) + " " +
                entry.first + "\n";
    return text;
}

bool safePath(const std::string& path) {
    if (path.empty() || path.size() > 200) return false;
    if (path.front() == '/' || path.back() == '/') return false;
    std::string component;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!goodComponent(component)) return false;
            component.clear();
        } else if (allowedByte(path[i])) {
            component += path[i];
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace update
