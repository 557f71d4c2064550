#include "update/manifest.h"

#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "update/lines.h"
#include "update/numbers.h"
#include "update/protocol.h"

namespace update {

namespace {

// Everything here works on views into the text being read, so that a file
// line costs no copy but the path and digest that the manifest keeps.

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool sameLowered(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// The paths met so far, to find one that differs from an earlier one only in
// letter case. An open-addressing table of views into the text, hashed on the
// lowered bytes: adding a path allocates nothing but the table's doublings.
class LoweredPaths {
public:
    // False when an equal path, letters lowered, was added before; else adds
    // `path` (never empty), which must stay valid as long as the table.
    bool add(std::string_view path) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        const std::size_t hash = hashOf(path);
        std::size_t i = hash & (slots_.size() - 1);
        for (; !slots_[i].path.empty(); i = (i + 1) & (slots_.size() - 1))
            if (slots_[i].hash == hash && sameLowered(slots_[i].path, path)) return false;
        slots_[i] = Slot{path, hash};
        ++count_;
        return true;
    }

private:
    struct Slot {
        std::string_view path;  // empty: a free slot
        std::size_t hash = 0;
    };

    static std::size_t hashOf(std::string_view s) {
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : s) h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ull;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }

    // Doubles the table (a power of two, at most half full) and puts every
    // path back in its new place.
    void grow() {
        std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.path.empty()) continue;
            std::size_t i = s.hash & (slots_.size() - 1);
            while (!slots_[i].path.empty()) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

bool allowedByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == ' ' || c == '-' || c == '.' || c == '_';
}

// "." and ".." end with a dot, so the last test refuses them too.
bool goodComponent(std::string_view c) {
    return !c.empty() && c.back() != '.' && c.back() != ' ';
}

bool pathAccepted(std::string_view path) {
    if (path.empty() || path.size() > 200) return false;
    if (path.front() == '/' || path.back() == '/') return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!goodComponent(path.substr(start, i - start))) return false;
            start = i + 1;
        } else if (!allowedByte(path[i])) {
            return false;
        }
    }
    return true;
}

// Copies `s` to `out` and returns the end of the copy.
char* put(char* out, std::string_view s) {
    for (char c : s) *out++ = c;
    return out;
}

// Writes `value` in plain decimal to `out` and returns the end of it.
char* putDecimal(char* out, std::uint64_t value) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

}  // namespace

bool parse(const std::string& text, Manifest& out) {
    out.version = 0;
    out.files.clear();
    LoweredPaths seen;
    bool haveVersion = false;
    LineReader lines(text);
    std::string_view line;
    while (lines.next(line)) {
        if (line.empty()) continue;
        if (startsWith(line, "version ")) {
            std::uint64_t number = 0;
            if (haveVersion || !parseDecimal(line.substr(8), 9, number)) return false;
            out.version = static_cast<std::int32_t>(number);
            haveVersion = true;
        } else if (startsWith(line, "file ")) {
            // Read in place: a digest holds no space, so the first space
            // after the keyword must follow its 64 characters, and the size's
            // 1 to 12 digits must run up to the next space.
            if (line.size() < 71 || line[69] != ' ') return false;
            const std::string_view digest = line.substr(5, 64);
            if (!isDigest(digest)) return false;
            const std::size_t b = line.find(' ', 70);
            std::uint64_t size = 0;
            if (b == std::string_view::npos || !parseDecimal(line.substr(70, b - 70), 12, size))
                return false;
            const std::string_view path = line.substr(b + 1);
            if (!pathAccepted(path)) return false;
            if (!seen.add(path)) return false;
            // The path is new to the map: an equal one would have been its
            // lowered twin. The hint makes the insertion constant time when
            // paths come in order, as every written manifest has them.
            const auto placed =
                out.files.emplace_hint(out.files.end(), std::piecewise_construct,
                                       std::forward_as_tuple(path), std::forward_as_tuple());
            placed->second.sha256.assign(digest.data(), digest.size());
            placed->second.size = size;
        } else {
            return false;
        }
    }
    return haveVersion;
}

namespace {

std::string written(const Manifest& manifest, bool versionLast) {
    // Sized once for the longest text the entries can give, then cut to what
    // was written: each line is "file ", the digest, a space, at most 20
    // digits, a space, the path and an LF.
    const std::string versionLine = "version " + std::to_string(manifest.version) + "\n";
    std::size_t length = versionLine.size();
    for (const auto& entry : manifest.files)
        length += 28 + entry.second.sha256.size() + entry.first.size();
    std::string text(length, '\0');
    char* out = &text[0];
    if (!versionLast) out = put(out, versionLine);
    for (const auto& entry : manifest.files) {
        out = put(out, "file ");
        out = put(out, entry.second.sha256);
        *out++ = ' ';
        out = putDecimal(out, entry.second.size);
        *out++ = ' ';
        out = put(out, entry.first);
        *out++ = '\n';
    }
    if (versionLast) out = put(out, versionLine);
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

}  // namespace

std::string write(const Manifest& manifest) { return written(manifest, false); }

std::string writeVersionLast(const Manifest& manifest) { return written(manifest, true); }

bool safePath(const std::string& path) { return pathAccepted(path); }

bool versionLast(const std::string& text) {
    LineReader lines(text);
    std::string_view line, last;
    while (lines.next(line))
        if (!line.empty()) last = line;
    return startsWith(last, "version ");
}

}  // namespace update
