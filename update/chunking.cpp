#include "update/chunking.h"

#include <array>

namespace update {

namespace {

// 256 fixed pseudo-random words (splitmix64 from a fixed seed): part of the
// format, since every side must cut at the same places.
constexpr std::array<std::uint64_t, 256> makeGear() {
    std::array<std::uint64_t, 256> gear{};
    std::uint64_t state = 0x5379'6c76'6172'616eULL;
    for (auto& word : gear) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        word = z ^ (z >> 31);
    }
    return gear;
}

constexpr std::array<std::uint64_t, 256> gear = makeGear();

// The top `bits` bits of the hash: they depend on the last 64 bytes taken.
constexpr std::uint64_t topBits(int bits) { return ~0ULL << (64 - bits); }

int log2(std::uint32_t value) {
    int bits = 0;
    while (value > 1) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

}  // namespace

Chunker::Chunker(ChunkLengths lengths)
    : strict_(topBits(log2(lengths.average) + 2)),
      loose_(topBits(log2(lengths.average) - 2)),
      lengths_(lengths) {}

std::size_t Chunker::take(const unsigned char* data, std::size_t n, bool& ended,
                          std::uint64_t& chunkLength) {
    ended = false;
    std::size_t i = 0;
    // Bytes before the minimum length cannot end a chunk: skip them unhashed
    // (the hash only needs the 64 bytes before a candidate boundary).
    if (length_ + 64 < lengths_.minimum) {
        const std::uint64_t skip = lengths_.minimum - 64 - length_;
        i = static_cast<std::size_t>(skip < n ? skip : n);
        length_ += i;
    }
    for (; i < n; ++i) {
        hash_ = (hash_ << 1) + gear[data[i]];
        ++length_;
        if (length_ < lengths_.minimum) continue;
        const std::uint64_t mask = length_ < lengths_.average ? strict_ : loose_;
        if ((hash_ & mask) == 0 || length_ >= lengths_.maximum) {
            ended = true;
            chunkLength = length_;
            hash_ = 0;
            length_ = 0;
            return i + 1;
        }
    }
    return n;
}

std::uint64_t Chunker::finish() {
    const std::uint64_t last = length_;
    hash_ = 0;
    length_ = 0;
    return last;
}

std::vector<std::uint64_t> cutIntoChunks(std::string_view text, ChunkLengths lengths) {
    std::vector<std::uint64_t> chunks;
    Chunker chunker(lengths);
    auto data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
        bool ended = false;
        std::uint64_t length = 0;
        const std::size_t taken = chunker.take(data, left, ended, length);
        data += taken;
        left -= taken;
        if (ended) chunks.push_back(length);
    }
    if (const std::uint64_t last = chunker.finish()) chunks.push_back(last);
    return chunks;
}

}  // namespace update
