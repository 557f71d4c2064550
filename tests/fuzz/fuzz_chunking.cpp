// update::Chunker: lengths within the limits, the same cut whatever the
// pieces it is fed in, and a prefix of a text cut as the text is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/check.h"
#include "update/chunking.h"

namespace {

// Small lengths, so that short inputs reach every rule.
const update::ChunkLengths small{64, 256, 1024};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = 1 + data[0] % 97;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const update::ChunkLengths& lengths : {small, update::chunkLengths}) {
        const std::vector<std::uint64_t> whole = update::cutIntoChunks(text, lengths);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            FUZZ_CHECK(whole[i] >= 1 && whole[i] <= lengths.maximum);
            FUZZ_CHECK(i + 1 == whole.size() || whole[i] >= lengths.minimum);
            total += whole[i];
        }
        FUZZ_CHECK(total == text.size());

        update::Chunker chunker(lengths);
        std::vector<std::uint64_t> fed;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            auto p = reinterpret_cast<const unsigned char*>(text.data()) + at;
            std::size_t left = text.size() - at < piece ? text.size() - at : piece;
            while (left > 0) {
                bool ended = false;
                std::uint64_t length = 0;
                const std::size_t taken = chunker.take(p, left, ended, length);
                FUZZ_CHECK(taken >= 1 && taken <= left);
                p += taken;
                left -= taken;
                if (ended) fed.push_back(length);
            }
        }
        if (std::uint64_t last = chunker.finish()) fed.push_back(last);
        FUZZ_CHECK(fed == whole);

        // Every boundary of a prefix but its last is one of the whole text's.
        const std::vector<std::uint64_t> prefix =
            update::cutIntoChunks(text.substr(0, text.size() / 2), lengths);
        for (std::size_t i = 0; i + 1 < prefix.size(); ++i) FUZZ_CHECK(prefix[i] == whole[i]);
    }
    return 0;
}
