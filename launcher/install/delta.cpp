#include "launcher/install/delta.h"

#include <memory>
#include <unordered_map>

#include "launcher/core/handles.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"
#include "update/chunk_index.h"
#include "update/chunking.h"
#include "update/protocol.h"

namespace launcher {

namespace {

constexpr DWORD pieceSize = 65536;

using Consumer = std::function<bool(char const*, unsigned long long)>;

// Bytes first to last (included) of `url`, handed to `consumer` once each: a
// transient failure is retried as the session says, asking for the bytes still
// missing. False with `report.why` set otherwise.
bool fetchRange(HttpSession& session, const std::string& url, unsigned long long first,
                unsigned long long last, const Consumer& consumer, PatchReport& report) {
    unsigned long long delivered = 0;
    for (int retry = 1;; ++retry) {
        HttpOutcome outcome;
        FetchError failure;
        const bool whole = httpGetRange(
            session, url, first + delivered, last,
            [&](char const* data, unsigned long long n) {
                delivered += n;
                report.fetched += n;
                return delivered <= last - first + 1 && consumer(data, n);
            },
            outcome, failure);
        if (whole && delivered == last - first + 1) return true;
        if (whole || !outcome.transient || !session.pauseBeforeRetry(retry) ||
            delivered > last - first) {
            report.why = whole ? url + " a envoyé une autre longueur" : describe(failure);
            return false;
        }
    }
}

bool fetchText(HttpSession& session, const std::string& url, unsigned long long first,
               unsigned long long length, std::string& text, PatchReport& report) {
    text.clear();
    text.reserve(static_cast<std::size_t>(length));
    return fetchRange(session, url, first, first + length - 1,
                      [&text](char const* data, unsigned long long n) {
                          text.append(data, static_cast<std::size_t>(n));
                          return true;
                      },
                      report);
}

// One side's chunks as far as they are known: its groups with where each
// starts, and the chunks of those groups that were read.
struct Layout {
    std::string indexUrl;  // empty when the chunks were found by reading the file
    update::ChunkIndexHead head;
    std::vector<update::ChunkGroup> groups;
    std::vector<unsigned long long> groupAt;     // content offset of each group
    std::vector<unsigned long long> firstChunk;  // number of each group's first chunk
    std::vector<std::vector<update::Chunk>> chunks;  // per group; empty until read
};

void place(Layout& layout) {
    layout.groupAt.assign(layout.groups.size(), 0);
    layout.firstChunk.assign(layout.groups.size(), 0);
    layout.chunks.assign(layout.groups.size(), {});
    unsigned long long at = 0, chunk = 0;
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
        layout.groupAt[g] = at;
        layout.firstChunk[g] = chunk;
        at += layout.groups[g].length;
        chunk += layout.groups[g].chunks;
    }
}

// The header and group table of the index at `url`, for a content of `size`
// bytes: two ranges, each bounded by what the size allows.
bool readGroups(HttpSession& session, const std::string& url, unsigned long long size,
                Layout& layout, PatchReport& report) {
    std::string text;
    if (!fetchText(session, url, 0, update::chunkIndexHeaderSize, text, report)) return false;
    if (!update::parseChunkIndexHead(text, size, layout.head, report.why)) return false;
    if (!fetchText(session, url, update::chunkGroupsAt(),
                   layout.head.groups * update::chunkGroupEntrySize, text, report) ||
        !update::parseChunkGroups(text, layout.head, size, layout.groups, report.why))
        return false;
    layout.indexUrl = url;
    place(layout);
    return true;
}

// The chunk entries of the groups marked in `wanted` that were not read yet,
// each run of neighbouring groups in one range.
bool readChunks(HttpSession& session, Layout& layout, const std::vector<bool>& wanted,
                PatchReport& report) {
    std::string text;
    for (std::size_t g = 0; g < layout.groups.size();) {
        if (!wanted[g] || !layout.chunks[g].empty()) {
            ++g;
            continue;
        }
        std::size_t end = g;
        unsigned long long count = 0;
        while (end < layout.groups.size() && wanted[end] && layout.chunks[end].empty())
            count += layout.groups[end++].chunks;
        if (!fetchText(session, layout.indexUrl,
                       update::chunkEntriesAt(layout.head, layout.firstChunk[g]),
                       count * update::chunkEntrySize, text, report))
            return false;
        std::size_t at = 0;
        for (; g < end; ++g) {
            const std::size_t length = layout.groups[g].chunks * update::chunkEntrySize;
            if (!update::parseGroupChunks(std::string_view(text).substr(at, length),
                                          layout.groups[g], g + 1 == layout.groups.size(),
                                          layout.chunks[g], report.why))
                return false;
            at += length;
        }
    }
    return true;
}

// Cuts a local file as the publisher cuts a content, to find its chunks.
bool cutFile(HANDLE file, Layout& layout, PatchReport& report) {
    std::vector<update::Chunk> chunks;
    update::Chunker chunker;
    auto hash = std::make_unique<Sha256>();
    std::vector<char> buffer(pieceSize);
    const auto ended = [&](unsigned long long length) {
        update::Chunk c;
        c.length = static_cast<std::uint32_t>(length);
        c.digest = update::chunkDigestFromHex(hash->hex());
        chunks.push_back(c);
        hash = std::make_unique<Sha256>();
    };
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), pieceSize, &got, nullptr)) {
            report.why = "un fichier local n'a pas pu être lu";
            return false;
        }
        if (got == 0) break;
        auto data = reinterpret_cast<const unsigned char*>(buffer.data());
        std::size_t left = got;
        while (left > 0) {
            bool end = false;
            std::uint64_t length = 0;
            const std::size_t taken = chunker.take(data, left, end, length);
            hash->add(data, taken);
            data += taken;
            left -= taken;
            if (end) ended(length);
        }
    }
    if (const std::uint64_t last = chunker.finish()) ended(last);
    layout.groups = update::groupChunks(chunks);
    place(layout);
    std::size_t next = 0;
    for (std::size_t g = 0; g < layout.groups.size(); ++g) {
        layout.chunks[g].assign(chunks.begin() + next, chunks.begin() + next + layout.groups[g].chunks);
        next += layout.groups[g].chunks;
    }
    return true;
}

struct Source {
    FileHandle file;
    Layout layout;
};

struct Place {
    std::size_t source;
    unsigned long long at;      // a group's number, or a chunk's offset
    std::uint32_t length = 0;   // a chunk's
};

// A run of the new content: copied from a source, or fetched.
struct Run {
    bool copy = false;
    std::size_t source = 0;
    unsigned long long from = 0;  // in the source, or in the content
    unsigned long long length = 0;
};

}  // namespace

bool patchFromLocal(HttpSession& session, const std::string& base, const update::File& file,
                    const std::vector<LocalSource>& sources, HANDLE out, Sha256& hash,
                    unsigned long long from,
                    const std::function<bool(unsigned long long n, bool fromDisk)>& progress,
                    PatchReport& report) {
    report = PatchReport();
    if (file.size < update::chunkIndexThreshold || sources.empty()) {
        report.why = "pas de copie locale";
        return false;
    }
    Layout wanted;
    if (!readGroups(session, base + update::chunkIndexPath(file.sha256), file.size, wanted, report))
        return false;

    // Each source's groups: from its own content's index when its record
    // vouches for it, by reading it otherwise.
    std::vector<Source> held;
    for (const auto& local : sources) {
        Source source;
        source.file = FileHandle(CreateFileW(local.path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                             nullptr));
        LARGE_INTEGER length = {};
        if (!source.file.valid() || !GetFileSizeEx(source.file.get(), &length)) continue;
        const auto onDisk = static_cast<unsigned long long>(length.QuadPart);
        PatchReport probe;
        const bool vouched = update::isDigest(local.sha256) && onDisk == local.size &&
                             onDisk >= update::chunkIndexThreshold &&
                             readGroups(session, base + update::chunkIndexPath(local.sha256), onDisk,
                                        source.layout, probe);
        report.fetched += probe.fetched;
        if (!vouched && (onDisk == 0 || !cutFile(source.file.get(), source.layout, report)))
            continue;
        held.push_back(std::move(source));
    }

    // Groups the new content shares with a source, by their digests.
    std::unordered_map<std::uint64_t, Place> groupPlaces;
    for (std::size_t s = 0; s < held.size(); ++s)
        for (std::size_t g = 0; g < held[s].layout.groups.size(); ++g)
            groupPlaces.emplace(held[s].layout.groups[g].digest, Place{s, g, 0});
    std::vector<bool> shared(wanted.groups.size(), false);
    std::vector<Place> sharedPlace(wanted.groups.size(), Place{0, 0, 0});
    std::unordered_map<std::uint64_t, bool> wantedGroups;
    bool any = false;
    for (std::size_t g = 0; g < wanted.groups.size(); ++g) {
        const auto& group = wanted.groups[g];
        wantedGroups[group.digest] = true;
        const auto found = groupPlaces.find(group.digest);
        if (found == groupPlaces.end()) continue;
        const auto& theirs = held[found->second.source].layout.groups[found->second.at];
        if (theirs.length != group.length || theirs.chunks != group.chunks) continue;
        shared[g] = true;
        sharedPlace[g] = found->second;
        any = true;
    }
    if (!any) {
        report.why = "aucun morceau en commun avec les copies locales";
        return false;
    }

    // The chunks of the groups that changed, on both sides.
    std::vector<bool> changed(wanted.groups.size());
    for (std::size_t g = 0; g < changed.size(); ++g) changed[g] = !shared[g];
    if (!readChunks(session, wanted, changed, report)) return false;
    std::unordered_map<std::uint64_t, Place> chunkPlaces;
    for (std::size_t s = 0; s < held.size(); ++s) {
        Layout& layout = held[s].layout;
        std::vector<bool> theirs(layout.groups.size());
        for (std::size_t g = 0; g < theirs.size(); ++g)
            theirs[g] = !wantedGroups.count(layout.groups[g].digest);
        if (!layout.indexUrl.empty()) {
            PatchReport probe;
            const bool read = readChunks(session, layout, theirs, probe);
            report.fetched += probe.fetched;
            if (!read) continue;  // its shared groups still serve
        }
        for (std::size_t g = 0; g < theirs.size(); ++g) {
            if (!theirs[g]) continue;
            unsigned long long at = layout.groupAt[g];
            for (const auto& c : layout.chunks[g]) {
                chunkPlaces.emplace(c.digest, Place{s, at, c.length});
                at += c.length;
            }
        }
    }

    // Writes the content from `from` on, in order, one run at a time: a run
    // copies neighbouring bytes of one source, or fetches neighbouring
    // chunks in one range.
    const std::string url = base + update::contentPath(file.sha256);
    std::vector<char> buffer(pieceSize);
    const auto write = [&](char const* data, unsigned long long n, bool fromDisk) {
        if (!progress(n, fromDisk)) {
            report.why = "arrêté";
            return false;
        }
        hash.add(data, n);
        DWORD written = 0;
        if (!WriteFile(out, data, static_cast<DWORD>(n), &written, nullptr) || written != n) {
            report.why = "impossible d'écrire le fichier";
            return false;
        }
        return true;
    };
    const auto perform = [&](const Run& run) {
        if (run.length == 0) return true;
        if (!run.copy)
            return fetchRange(session, url, run.from, run.from + run.length - 1,
                              [&](char const* data, unsigned long long n) {
                                  return write(data, n, false);
                              },
                              report);
        HANDLE in = held[run.source].file.get();
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(run.from);
        if (!SetFilePointerEx(in, at, nullptr, FILE_BEGIN)) {
            report.why = "un fichier local n'a pas pu être lu";
            return false;
        }
        for (unsigned long long left = run.length; left > 0;) {
            const DWORD want = left < pieceSize ? static_cast<DWORD>(left) : pieceSize;
            DWORD got = 0;
            if (!ReadFile(in, buffer.data(), want, &got, nullptr) || got != want) {
                report.why = "un fichier local a changé pendant la copie";
                return false;
            }
            if (!write(buffer.data(), got, true)) return false;
            report.reused += got;
            left -= got;
        }
        return true;
    };
    Run pending;
    // Adds bytes [at, at + length) of the content, copied from `source` at
    // `sourceAt` or fetched; only what lies at or after `from` is written.
    const auto add = [&](bool copy, std::size_t source, unsigned long long sourceAt,
                         unsigned long long at, unsigned long long length) {
        if (at + length <= from) return true;
        if (at < from) {
            sourceAt += from - at;
            length -= from - at;
            at = from;
        }
        Run next{copy, source, copy ? sourceAt : at, length};
        if (pending.length && pending.copy == copy && (!copy || pending.source == source) &&
            pending.from + pending.length == next.from) {
            pending.length += length;
            return true;
        }
        if (!perform(pending)) return false;
        pending = next;
        return true;
    };
    for (std::size_t g = 0; g < wanted.groups.size(); ++g) {
        const auto& group = wanted.groups[g];
        if (shared[g]) {
            const Place& place = sharedPlace[g];
            report.chunksReused += group.chunks;
            if (!add(true, place.source, held[place.source].layout.groupAt[place.at],
                     wanted.groupAt[g], group.length))
                return false;
            continue;
        }
        unsigned long long at = wanted.groupAt[g];
        for (const auto& c : wanted.chunks[g]) {
            const auto found = chunkPlaces.find(c.digest);
            const bool copy = found != chunkPlaces.end() && found->second.length == c.length;
            ++(copy ? report.chunksReused : report.chunksFetched);
            if (!add(copy, copy ? found->second.source : 0, copy ? found->second.at : 0, at,
                     c.length))
                return false;
            at += c.length;
        }
    }
    return perform(pending);
}

}  // namespace launcher
