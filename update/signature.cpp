#include "update/signature.h"

#include <cstring>

#include "update/lines.h"

namespace update {

namespace {

const char header[] = "sylvaran-signature 1";
const char digits[] = "0123456789abcdef";
constexpr std::uint64_t sequenceLimit = 999999999999999999ull;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `field` + ' ' + value as the next line; false otherwise.
bool fieldLine(LineReader& lines, const char* field, std::string& value) {
    std::string_view line;
    if (!lines.next(line)) return false;
    const std::size_t n = std::strlen(field);
    if (line.size() <= n || line.compare(0, n, field) != 0 || line[n] != ' ') return false;
    value.assign(line.data() + n + 1, line.size() - n - 1);
    return true;
}

// A decimal without a leading zero, from 1 to the limit.
bool parseSequence(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text.size() > 18 || text[0] == '0') return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return out <= sequenceLimit;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned shifted = m > 2 ? m - 3 : m + 9;  // March first
    const unsigned doy = (153 * shifted + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool number(const std::string& text, std::size_t at, std::size_t n, unsigned& out) {
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

std::string padded(std::int64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    while (text.size() < width) text.insert(text.begin(), '0');
    return text;
}

// The latest expiry that can be written: 9999-12-31T23:59:59Z.
constexpr std::int64_t latestExpiry = 253402300799;

}  // namespace

bool isLowerHex(const std::string& text, std::size_t n) {
    if (text.size() != n) return false;
    for (char c : text)
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) return false;
    return true;
}

bool fromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

std::string toHex(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const unsigned char b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

bool parseExpiry(const std::string& text, std::int64_t& seconds) {
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return false;
    unsigned year, month, day, hour, minute, second;
    if (!number(text, 0, 4, year) || !number(text, 5, 2, month) || !number(text, 8, 2, day) ||
        !number(text, 11, 2, hour) || !number(text, 14, 2, minute) || !number(text, 17, 2, second))
        return false;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned days[12] = {31, leap ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > days[month - 1]) return false;
    seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

std::string expiryText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds > latestExpiry) seconds = latestExpiry;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(seconds / 86400, year, month, day);
    const std::int64_t time = seconds % 86400;
    return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2) + "T" +
           padded(time / 3600, 2) + ":" + padded(time / 60 % 60, 2) + ":" + padded(time % 60, 2) +
           "Z";
}

bool parseSignature(const std::string& text, Signature& out) {
    out = Signature();
    if (text.size() > signatureFileLimit) return false;
    LineReader lines(text);
    std::string_view first;
    if (!lines.next(first) || first != header) return false;
    std::string value;
    if (!fieldLine(lines, "sequence", value) || !parseSequence(value, out.sequence)) return false;
    if (!fieldLine(lines, "expires", value) || !parseExpiry(value, out.expires)) return false;
    if (!fieldLine(lines, "key", out.key) || !isLowerHex(out.key, 16)) return false;
    std::string_view line;
    if (!lines.next(line)) return false;
    const std::string next(line);
    if (next.compare(0, 9, "launcher ") == 0) {
        LauncherVersion version;
        out.launcher = next.substr(9);
        if (!parseLauncherVersion(out.launcher, version)) return false;
        if (!lines.next(line)) return false;
    }
    if (line.size() != 10 + 128 || line.compare(0, 10, "signature ") != 0) return false;
    out.signature.assign(line.data() + 10, 128);
    if (!isLowerHex(out.signature, 128)) return false;
    return !lines.next(line);  // nothing after the signature
}

std::string writeSignature(const Signature& s) {
    std::string text = std::string(header) + "\nsequence " + std::to_string(s.sequence) +
                       "\nexpires " + expiryText(s.expires) + "\nkey " + s.key + "\n";
    if (!s.launcher.empty()) text += "launcher " + s.launcher + "\n";
    return text + "signature " + s.signature + "\n";
}

std::string signedMessage(const std::string& path, const Signature& s, const std::string& bytes) {
    // No field can hold a LF (the parser reads lines, the path is a request
    // path), so the empty line ends the header without ambiguity.
    std::string message = std::string(header) + "\npath " + path + "\nsequence " +
                          std::to_string(s.sequence) + "\nexpires " + expiryText(s.expires) +
                          "\nkey " + s.key + "\nlauncher " + s.launcher + "\n\n";
    message += bytes;
    return message;
}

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
        const std::size_t n = end - start;
        if (n == 0 || n > 5 || (n > 1 && text[start] == '0')) return false;
        unsigned value = 0;
        if (!number(text, start, n, value) || value > 65535) return false;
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
