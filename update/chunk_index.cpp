#include "update/chunk_index.h"

#include <algorithm>
#include <cstring>

namespace update {

namespace {

const char magic[] = "sylchunk";  // 8 bytes, no terminator in the file
constexpr std::uint32_t formatNumber = 1;
constexpr std::uint32_t digestBytes = 8;

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

std::uint64_t get64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// A chunk's digest is kept in the SHA-256's own byte order.
void putDigest(std::string& out, std::uint64_t digest) {
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((digest >> (8 * i)) & 0xff));
}

std::uint64_t getDigest(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::uint64_t chunkDigestFromHex(std::string_view hex) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 16 && i < hex.size(); ++i) {
        const int d = hexValue(hex[i]);
        v = (v << 4) | static_cast<std::uint64_t>(d < 0 ? 0 : d);
    }
    return v;
}

std::uint64_t chunkDigestFromBytes(const unsigned char* sha256) {
    return getDigest(reinterpret_cast<const char*>(sha256));
}

bool endsGroup(std::uint64_t digest, std::uint32_t chunksSoFar) {
    return (digest >> 60) == 0 || chunksSoFar >= chunkGroupLimit;
}

std::uint64_t groupDigest(const Chunk* chunks, std::size_t count) {
    std::uint64_t h = 0x6368756e6b730001ULL;
    for (std::size_t i = 0; i < count; ++i) {
        h = mix(h + chunks[i].length + 0x9e3779b97f4a7c15ULL);
        h = mix(h ^ chunks[i].digest);
    }
    return h;
}

std::uint64_t chunkLimit(std::uint64_t size) {
    return size == 0 ? 0 : (size - 1) / chunkLengths.minimum + 1;
}

std::uint64_t chunkIndexLimit(std::uint64_t size) {
    return chunkIndexHeaderSize + chunkLimit(size) * (chunkGroupEntrySize + chunkEntrySize);
}

std::string writeChunkIndex(std::uint64_t size, const std::vector<Chunk>& chunks) {
    std::vector<ChunkGroup> groups;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto inGroup = static_cast<std::uint32_t>(i + 1 - start);
        if (!endsGroup(chunks[i].digest, inGroup) && i + 1 < chunks.size()) continue;
        ChunkGroup group;
        group.chunks = inGroup;
        for (std::size_t j = start; j <= i; ++j) group.length += chunks[j].length;
        group.digest = groupDigest(chunks.data() + start, inGroup);
        groups.push_back(group);
        start = i + 1;
    }
    std::string out(magic, 8);
    put32(out, formatNumber);
    put32(out, chunkLengths.minimum);
    put32(out, chunkLengths.average);
    put32(out, chunkLengths.maximum);
    put32(out, digestBytes);
    put32(out, chunkGroupLimit);
    put64(out, size);
    put64(out, chunks.size());
    put64(out, groups.size());
    for (const auto& g : groups) {
        put32(out, g.chunks);
        put32(out, g.length);
        put64(out, g.digest);
    }
    for (const auto& c : chunks) {
        put32(out, c.length);
        putDigest(out, c.digest);
    }
    return out;
}

ChunkIndexReader::ChunkIndexReader(std::uint64_t size) { index_.size = size; }

bool ChunkIndexReader::refuse(const char* why) {
    refused_ = true;
    error_ = why;
    return false;
}

bool ChunkIndexReader::add(const char* data, std::size_t n) {
    if (refused_) return false;
    while (n > 0) {
        std::size_t want = chunkEntrySize;
        if (!headerRead_) want = chunkIndexHeaderSize;
        else if (index_.groups.size() < groupCount_) want = chunkGroupEntrySize;
        else if (index_.chunks.size() >= chunkCount_)
            return refuse("l'index de découpe continue après son dernier morceau");
        const std::size_t take = std::min(n, want - pending_.size());
        pending_.append(data, take);
        data += take;
        n -= take;
        if (pending_.size() < want) break;
        const bool ok = !headerRead_ ? header()
                        : index_.groups.size() < groupCount_ ? group() : chunk();
        pending_.clear();
        if (!ok) return false;
    }
    return true;
}

bool ChunkIndexReader::header() {
    const char* p = pending_.data();
    if (std::memcmp(p, magic, 8) != 0 || get32(p + 8) != formatNumber)
        return refuse("l'index de découpe n'est pas d'un format connu");
    if (get32(p + 12) != chunkLengths.minimum || get32(p + 16) != chunkLengths.average ||
        get32(p + 20) != chunkLengths.maximum || get32(p + 24) != digestBytes ||
        get32(p + 28) != chunkGroupLimit)
        return refuse("l'index de découpe a d'autres longueurs de morceaux");
    if (get64(p + 32) != index_.size)
        return refuse("l'index de découpe décrit un contenu d'une autre taille");
    chunkCount_ = get64(p + 40);
    groupCount_ = get64(p + 48);
    if (chunkCount_ > chunkLimit(index_.size) || (chunkCount_ == 0) != (index_.size == 0))
        return refuse("l'index de découpe a plus de morceaux que la taille du contenu ne permet");
    if (groupCount_ > chunkCount_ || (groupCount_ == 0) != (chunkCount_ == 0))
        return refuse("l'index de découpe a un nombre de groupes impossible");
    // Entries are taken as they arrive: a big content's header alone does not
    // make the reader allocate for all of them.
    index_.groups.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(groupCount_, 4096)));
    headerRead_ = true;
    return true;
}

bool ChunkIndexReader::group() {
    const char* p = pending_.data();
    ChunkGroup g;
    g.chunks = get32(p);
    g.length = get32(p + 4);
    g.digest = get64(p + 8);
    if (g.chunks == 0 || g.chunks > chunkGroupLimit || g.length == 0 ||
        g.length > static_cast<std::uint64_t>(g.chunks) * chunkLengths.maximum)
        return refuse("l'index de découpe a un groupe impossible");
    groupsLength_ += g.length;
    groupChunk_ += g.chunks;  // counts the groups' chunks until the chunks start
    if (groupsLength_ > index_.size || groupChunk_ > chunkCount_)
        return refuse("les longueurs de l'index de découpe dépassent la taille du contenu");
    index_.groups.push_back(g);
    if (index_.groups.size() == groupCount_) {
        if (groupsLength_ != index_.size || groupChunk_ != chunkCount_)
            return refuse("les longueurs de l'index de découpe ne font pas la taille du contenu");
        groupChunk_ = 0;
        index_.chunks.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(chunkCount_, 1 << 16)));
    }
    return true;
}

bool ChunkIndexReader::chunk() {
    const char* p = pending_.data();
    Chunk c;
    c.length = get32(p);
    c.digest = getDigest(p + 4);
    const bool last = index_.chunks.size() + 1 == chunkCount_;
    if (c.length == 0 || c.length > chunkLengths.maximum ||
        (!last && c.length < chunkLengths.minimum))
        return refuse("l'index de découpe a un morceau d'une longueur impossible");
    chunksLength_ += c.length;
    if (chunksLength_ > index_.size)
        return refuse("les longueurs de l'index de découpe dépassent la taille du contenu");
    index_.chunks.push_back(c);
    const ChunkGroup& g = index_.groups[groupNumber_];
    ++groupChunk_;
    const bool groupEnds = groupChunk_ == g.chunks;
    if (endsGroup(c.digest, static_cast<std::uint32_t>(groupChunk_)) != groupEnds && !last)
        return refuse("l'index de découpe a des groupes mal coupés");
    if (groupEnds) {
        std::uint64_t length = 0;
        for (std::size_t i = groupStart_; i < index_.chunks.size(); ++i)
            length += index_.chunks[i].length;
        if (length != g.length)
            return refuse("les longueurs de l'index de découpe ne font pas celles de ses groupes");
        if (groupDigest(index_.chunks.data() + groupStart_, g.chunks) != g.digest)
            return refuse("l'index de découpe a un groupe d'une autre empreinte");
        ++groupNumber_;
        groupStart_ = index_.chunks.size();
        groupChunk_ = 0;
    }
    return true;
}

bool ChunkIndexReader::finish() {
    if (refused_) return false;
    if (!headerRead_ || index_.groups.size() < groupCount_ || index_.chunks.size() < chunkCount_)
        return refuse("l'index de découpe est incomplet");
    return true;
}

bool parseChunkIndex(std::string_view text, std::uint64_t size, ChunkIndex& out,
                     std::string& error) {
    ChunkIndexReader reader(size);
    if (!reader.add(text.data(), text.size()) || !reader.finish()) {
        error = reader.error();
        return false;
    }
    out = reader.take();
    return true;
}

}  // namespace update
