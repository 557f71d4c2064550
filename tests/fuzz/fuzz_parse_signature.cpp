// update::parseSignature accepts a signature file only in its one form:
// whatever it accepted, writeSignature writes back and it reads again to the
// same fields; and the written text is the input once its line ends are plain.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/check.h"
#include "update/numbers.h"
#include "update/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    update::Signature s;
    if (!update::parseSignature(text, s)) return 0;

    FUZZ_CHECK(s.sequence >= 1);
    FUZZ_CHECK(update::isLowerHex(s.key, 16) && update::isLowerHex(s.signature, 128));
    const std::string written = update::writeSignature(s);
    update::Signature again;
    FUZZ_CHECK(update::parseSignature(written, again));
    FUZZ_CHECK(again.sequence == s.sequence && again.expires == s.expires && again.key == s.key &&
               again.launcher == s.launcher && again.signature == s.signature);
    FUZZ_CHECK(update::writeSignature(again) == written);

    // The input differs from the canonical text only by CRs before LFs and a
    // missing final LF.
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) plain += text[i];
    if (plain.empty() || plain.back() != '\n') plain += '\n';
    FUZZ_CHECK(plain == written);
    return 0;
}
