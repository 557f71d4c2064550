// update::parse and update::write: what the reader accepts meets the manifest's
// invariants, and its canonical text reads back to an equal manifest that is
// written again byte for byte; its text with the version line last reads back
// to it too.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/check.h"
#include "update/manifest.h"

namespace {

bool lowerHex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string lowered(const std::string& s) {
    std::string out;
    for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    update::Manifest m;
    m.version = 12;
    m.files["stale"] = {std::string(64, '0'), 1};
    if (!update::parse(text, m)) return 0;

    // Every line was used: one version line, one file line per entry.
    const std::vector<std::string> lines = nonEmptyLines(text);
    std::size_t versionLines = 0;
    for (const std::string& line : lines) {
        if (line.compare(0, 8, "version ") == 0) {
            ++versionLines;
            FUZZ_CHECK(std::stoll(line.substr(8)) == m.version);
        } else {
            FUZZ_CHECK(line.compare(0, 5, "file ") == 0);
        }
    }
    FUZZ_CHECK(versionLines == 1);
    FUZZ_CHECK(lines.size() == m.files.size() + 1);

    FUZZ_CHECK(m.version >= 0 && m.version <= 999999999);
    std::set<std::string> seen;
    for (const auto& entry : m.files) {
        FUZZ_CHECK(update::safePath(entry.first));
        FUZZ_CHECK(seen.insert(lowered(entry.first)).second);
        FUZZ_CHECK(entry.second.sha256.size() == 64 && lowerHex(entry.second.sha256));
        FUZZ_CHECK(entry.second.size < 1000000000000ull);
    }

    const std::string written = update::write(m);
    FUZZ_CHECK(written.find('\r') == std::string::npos);
    FUZZ_CHECK(!written.empty() && written[written.size() - 1] == '\n');
    update::Manifest again;
    FUZZ_CHECK(update::parse(written, again));
    FUZZ_CHECK(again == m);
    FUZZ_CHECK(update::write(again) == written);

    // The server's form holds the same lines, the version line last.
    const std::string versionLast = update::writeVersionLast(m);
    FUZZ_CHECK(versionLast.size() == written.size());
    update::Manifest fromServer;
    FUZZ_CHECK(update::parse(versionLast, fromServer));
    FUZZ_CHECK(fromServer == m);
    return 0;
}
