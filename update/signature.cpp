#include "update/signature.h"

#include <cstring>

#include "update/calendar.h"
#include "update/launcher_version.h"
#include "update/lines.h"
#include "update/numbers.h"

namespace update {

namespace {

const char header[] = "sylvaran-signature 1";
constexpr std::uint64_t sequenceLimit = 999999999999999999ull;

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
    return parseCanonicalDecimal(text, 18, out) && out >= 1 && out <= sequenceLimit;
}

}  // namespace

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

}  // namespace update
