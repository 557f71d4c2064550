/*
 * Writes and reads the binary index that describes a content as chunks gathered into groups.
 * Writing computes the groups from the chunks and then lays out header, group table and chunk
 * entries. Reading takes these parts in the same order, since each gives the size of the next:
 * ChunkIndexReader buffers one part at a time and hands it to the matching parse function. The
 * first refusal is final. The writer and the parsers share the grouping rule and the group digest,
 * so a change to either makes existing indexes unreadable.
 */
#include "update/chunk_index.h"

#include <algorithm>
#include <cstring>

#include "update/numbers.h"

namespace update {

namespace {

const char magic[] = "sylchunk";  // 8 bytes, no terminator in the file
constexpr std::uint32_t formatNumber = 1;
constexpr std::uint32_t digestBytes = 8;

void put32(std::string& out, std::uint32_t v) {
    // Shifting out one byte at a time, lowest first, gives the same file whatever the machine's
    // byte order.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

std::uint32_t get32(const char* p) {
    std::uint32_t v = 0;
    // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
    // overwrite the higher bits.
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
    // Highest byte first, unlike put64: the digest was read big-endian, so this restores the
    // hash's bytes as they were.
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((digest >> (8 * i)) & 0xff));
}

std::uint64_t getDigest(const char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

std::uint64_t mix(std::uint64_t z) {
    // Each step can be undone (a xor with the value's own shift, a product by an odd number), so
    // two different inputs never give the same output.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

}  // namespace

std::uint64_t chunkDigestFromHex(std::string_view hex) {
    std::string bytes;
    // Text shorter than 16 characters also gives 0, through the size test.
    if (!fromHex(hex.substr(0, 16), bytes) || bytes.size() != 8) return 0;
    return getDigest(bytes.data());
}

std::uint64_t chunkDigestFromBytes(const unsigned char* sha256) {
    return getDigest(reinterpret_cast<const char*>(sha256));
}

bool endsGroup(std::uint64_t digest, std::uint32_t chunksSoFar) {
    // The top four bits are the first hexadecimal digit of the SHA-256, so about one chunk in 16
    // ends a group. Since the cut depends on content, groups after an edit can line up again with
    // those of the older index.
    return (digest >> 60) == 0 || chunksSoFar >= chunkGroupLimit;
}

std::uint64_t groupDigest(const Chunk* chunks, std::size_t count) {
    std::uint64_t h = 0x6368756e6b730001ULL;
    for (std::size_t i = 0; i < count; ++i) {
        // Each round starts from the previous result, so the same chunks in another order give
        // another digest.
        h = mix(h + chunks[i].length + 0x9e3779b97f4a7c15ULL);
        h = mix(h ^ chunks[i].digest);
    }
    return h;
}

std::uint64_t chunkLimit(std::uint64_t size) {
    // Rounds up without adding to `size`, which could overflow. A content of exactly the minimum
    // length allows one chunk; one byte more allows two, the second being the short last one.
    return size == 0 ? 0 : (size - 1) / chunkLengths.minimum + 1;
}

std::uint64_t chunkIndexLimit(std::uint64_t size) {
    // The worst case puts each chunk in a group of its own, so a chunk costs 16 + 12 = 28 bytes
    // and a one-chunk index takes 84.
    return chunkIndexHeaderSize + chunkLimit(size) * (chunkGroupEntrySize + chunkEntrySize);
}

std::vector<ChunkGroup> groupChunks(const std::vector<Chunk>& chunks) {
    std::vector<ChunkGroup> groups;
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const auto inGroup = static_cast<std::uint32_t>(i + 1 - start);
        // The last chunk closes its group even when the rule does not, so no chunk is left out.
        if (!endsGroup(chunks[i].digest, inGroup) && i + 1 < chunks.size()) continue;
        ChunkGroup group;
        group.chunks = inGroup;
        for (std::size_t j = start; j <= i; ++j) group.length += chunks[j].length;
        group.digest = groupDigest(chunks.data() + start, inGroup);
        groups.push_back(group);
        start = i + 1;
    }
    return groups;
}

std::string writeChunkIndex(std::uint64_t size, const std::vector<Chunk>& chunks) {
    const std::vector<ChunkGroup> groups = groupChunks(chunks);
    // The explicit length leaves out the terminator. The fields that follow must keep this order,
    // because parseChunkIndexHead reads them at fixed offsets: 8 + 6 * 4 + 3 * 8 = 56 bytes.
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

std::uint64_t chunkGroupsAt() { return chunkIndexHeaderSize; }

std::uint64_t chunkEntriesAt(const ChunkIndexHead& head, std::uint64_t chunk) {
    // With 2 groups, chunk 3 (counted from 0) starts at 56 + 2 * 16 + 3 * 12 = 124.
    return chunkIndexHeaderSize + head.groups * chunkGroupEntrySize + chunk * chunkEntrySize;
}

bool parseChunkIndexHead(std::string_view header, std::uint64_t size, ChunkIndexHead& head,
                         std::string& error) {
    const char* p = header.data();
    // The size is tested first, so that every fixed offset read below lies inside the header.
    if (header.size() != chunkIndexHeaderSize || std::memcmp(p, magic, 8) != 0 ||
        get32(p + 8) != formatNumber) {
        error = "l'index de découpe n'est pas d'un format connu";
        return false;
    }
    // Chunks cut with other lengths would end at other places and could not be matched with ours.
    if (get32(p + 12) != chunkLengths.minimum || get32(p + 16) != chunkLengths.average ||
        get32(p + 20) != chunkLengths.maximum || get32(p + 24) != digestBytes ||
        get32(p + 28) != chunkGroupLimit) {
        error = "l'index de découpe a d'autres longueurs de morceaux";
        return false;
    }
    if (get64(p + 32) != size) {
        error = "l'index de découpe décrit un contenu d'une autre taille";
        return false;
    }
    const std::uint64_t chunks = get64(p + 40), groups = get64(p + 48);
    // The counts come from the file, so they are bounded by the known size before they serve to
    // compute sizes or reserve memory. Only an empty content may have no chunks.
    if (chunks > chunkLimit(size) || (chunks == 0) != (size == 0)) {
        error = "l'index de découpe a plus de morceaux que la taille du contenu ne permet";
        return false;
    }
    if (groups > chunks || (groups == 0) != (chunks == 0)) {
        error = "l'index de découpe a un nombre de groupes impossible";
        return false;
    }
    head.chunks = chunks;
    head.groups = groups;
    return true;
}

bool parseChunkGroups(std::string_view table, const ChunkIndexHead& head, std::uint64_t size,
                      std::vector<ChunkGroup>& groups, std::string& error) {
    // `head` must have passed parseChunkIndexHead, which bounds the group count reserved below.
    if (table.size() != head.groups * chunkGroupEntrySize) {
        error = "l'index de découpe est incomplet";
        return false;
    }
    groups.clear();
    groups.reserve(static_cast<std::size_t>(head.groups));
    std::uint64_t chunks = 0, length = 0;
    for (std::size_t at = 0; at < table.size(); at += chunkGroupEntrySize) {
        ChunkGroup g;
        g.chunks = get32(table.data() + at);
        g.length = get32(table.data() + at + 4);
        g.digest = get64(table.data() + at + 8);
        // The product is taken in 64 bits so that it cannot wrap and refuse a valid length.
        if (g.chunks == 0 || g.chunks > chunkGroupLimit || g.length == 0 ||
            g.length > static_cast<std::uint64_t>(g.chunks) * chunkLengths.maximum) {
            error = "l'index de découpe a un groupe impossible";
            return false;
        }
        chunks += g.chunks;
        length += g.length;
        groups.push_back(g);
    }
    if (chunks != head.chunks || length != size) {
        error = "les longueurs de l'index de découpe ne font pas la taille du contenu";
        return false;
    }
    return true;
}

bool parseGroupChunks(std::string_view entries, const ChunkGroup& group, bool last,
                      std::vector<Chunk>& chunks, std::string& error) {
    if (entries.size() != static_cast<std::size_t>(group.chunks) * chunkEntrySize) {
        error = "l'index de découpe est incomplet";
        return false;
    }
    // Marks where this group starts: a refusal drops its chunks and keeps those of earlier groups.
    const std::size_t first = chunks.size();
    std::uint64_t length = 0;
    for (std::uint32_t i = 0; i < group.chunks; ++i) {
        const char* p = entries.data() + i * chunkEntrySize;
        Chunk c;
        c.length = get32(p);
        c.digest = getDigest(p + 4);
        // Only the content's final chunk may be shorter than the minimum or end a group that the
        // rule would continue.
        const bool lastChunk = last && i + 1 == group.chunks;
        if (c.length == 0 || c.length > chunkLengths.maximum ||
            (!lastChunk && c.length < chunkLengths.minimum)) {
            error = "l'index de découpe a un morceau d'une longueur impossible";
            chunks.resize(first);
            return false;
        }
        // A group ends where the rule says, except the last, which ends
        // with the content.
        if (endsGroup(c.digest, i + 1) != (i + 1 == group.chunks) && !lastChunk) {
            error = "l'index de découpe a des groupes mal coupés";
            chunks.resize(first);
            return false;
        }
        length += c.length;
        chunks.push_back(c);
    }
    if (length != group.length) {
        error = "les longueurs de l'index de découpe ne font pas celles de ses groupes";
        chunks.resize(first);
        return false;
    }
    // Checked after the loop because groupDigest needs the group's chunks side by side in the
    // vector.
    if (groupDigest(chunks.data() + first, group.chunks) != group.digest) {
        error = "l'index de découpe a un groupe d'une autre empreinte";
        chunks.resize(first);
        return false;
    }
    return true;
}

ChunkIndexReader::ChunkIndexReader(std::uint64_t size) { index_.size = size; }

bool ChunkIndexReader::refuse(const std::string& why) {
    refused_ = true;
    error_ = why;
    return false;
}

std::size_t ChunkIndexReader::wanted() const {
    if (!headRead_) return chunkIndexHeaderSize;
    if (!tableRead_) return static_cast<std::size_t>(head_.groups * chunkGroupEntrySize);
    if (groupNumber_ < index_.groups.size())
        return static_cast<std::size_t>(index_.groups[groupNumber_].chunks) * chunkEntrySize;
    return 0;
}

bool ChunkIndexReader::add(const char* data, std::size_t n) {
    if (refused_) return false;
    while (n > 0) {
        const std::size_t want = wanted();
        // Bytes remain but no part is expected. Without this test, the code below would read past
        // the last group.
        if (headRead_ && tableRead_ && groupNumber_ >= index_.groups.size())
            return refuse("l'index de découpe continue après son dernier morceau");
        // Takes no more than the current part lacks, so pieces may be cut anywhere. If the first
        // piece has 100 bytes, 56 complete the header and 44 begin the table; with 3 groups, the
        // table then waits for 4 more.
        const std::size_t take = std::min(n, want - pending_.size());
        pending_.append(data, take);
        data += take;
        n -= take;
        // The partial bytes stay in pending_ for the next call.
        if (pending_.size() < want) break;
        std::string why;
        bool ok = true;
        if (!headRead_) {
            ok = headRead_ = parseChunkIndexHead(pending_, index_.size, head_, why);
            // An index without chunks has no table to wait for.
            tableRead_ = headRead_ && head_.groups == 0;
        } else if (!tableRead_) {
            ok = tableRead_ = parseChunkGroups(pending_, head_, index_.size, index_.groups, why);
        } else {
            // The chunks are appended to index_.chunks, so groups must be parsed in order.
            ok = parseGroupChunks(pending_, index_.groups[groupNumber_],
                                  groupNumber_ + 1 == index_.groups.size(), index_.chunks, why);
            ++groupNumber_;
        }
        pending_.clear();
        if (!ok) return refuse(why);
    }
    return true;
}

bool ChunkIndexReader::finish() {
    if (refused_) return false;
    // A part cut short needs no test of its own: its flag is still false or its group not yet
    // counted.
    if (!headRead_ || !tableRead_ || groupNumber_ < index_.groups.size())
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
    // Reached only when the whole index holds, so a failure leaves `out` as it was.
    out = reader.take();
    return true;
}

}  // namespace update
