#include "launcher/install/delta.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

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

// Runs task(i) for every i below `count` on up to `threads` threads, this one
// among them, and returns once all are done.
void inParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < count;) task(i);
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && t < count; ++t) helpers.emplace_back(work);
    work();
    for (auto& helper : helpers) helper.join();
}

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

// The runs of neighbouring groups marked in `wanted` whose chunks were not
// read yet: [first, end) group numbers.
std::vector<std::pair<std::size_t, std::size_t>> unreadRuns(const Layout& layout,
                                                            const std::vector<bool>& wanted) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t g = 0; g < layout.groups.size();) {
        if (!wanted[g] || !layout.chunks[g].empty()) {
            ++g;
            continue;
        }
        std::size_t end = g;
        while (end < layout.groups.size() && wanted[end] && layout.chunks[end].empty()) ++end;
        runs.push_back({g, end});
        g = end;
    }
    return runs;
}

// The chunk entries of groups [first, end), in one range.
bool readChunks(HttpSession& session, Layout& layout, std::size_t first, std::size_t end,
                PatchReport& report) {
    unsigned long long count = 0;
    for (std::size_t g = first; g < end; ++g) count += layout.groups[g].chunks;
    std::string text;
    if (!fetchText(session, layout.indexUrl, update::chunkEntriesAt(layout.head, layout.firstChunk[first]),
                   count * update::chunkEntrySize, text, report))
        return false;
    std::size_t at = 0;
    for (std::size_t g = first; g < end; ++g) {
        const std::size_t length = layout.groups[g].chunks * update::chunkEntrySize;
        if (!update::parseGroupChunks(std::string_view(text).substr(at, length), layout.groups[g],
                                      g + 1 == layout.groups.size(), layout.chunks[g], report.why))
            return false;
        at += length;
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
    KernelHandle file;
    Layout layout;
    bool usable = false;
};

struct Place {
    std::size_t source;
    unsigned long long at;     // a group's number, or a chunk's offset
    std::uint32_t length = 0;  // a chunk's
};

// A run of the new content: copied from a source, or fetched.
struct Run {
    bool copy = false;
    std::size_t source = 0;
    unsigned long long from = 0;  // in the source, or in the content
    unsigned long long length = 0;
};

// Fetched runs up to this length are fetched ahead, on other connections,
// while earlier runs are written; at most prefetchBudget bytes wait so.
constexpr unsigned long long prefetchLength = 1 << 20;
constexpr unsigned long long prefetchBudget = 16 << 20;

// The short fetched runs of a patch, fetched ahead in their order by helper
// threads, each held in memory until its turn comes. The helpers stop and are
// joined when the owner goes.
class FetchAhead {
public:
    FetchAhead(HttpSession& session, const std::string& url, const std::vector<Run>& runs, unsigned helpers)
        : session_(session), url_(url), runs_(runs) {
        for (std::size_t i = 0; i < runs.size(); ++i)
            if (takes(runs[i])) ahead_.push_back(i);
        slots_.resize(ahead_.size());
        for (unsigned t = 0; t < helpers && t < ahead_.size(); ++t) threads_.emplace_back([this] { work(); });
    }
    ~FetchAhead() { stop(); }
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    // True for a run fetched ahead.
    static bool takes(const Run& run) { return !run.copy && run.length <= prefetchLength; }

    // Ends the fetches under way and joins the helpers.
    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
            changed_.notify_all();
        }
        for (auto& thread : threads_) thread.join();
        threads_.clear();
    }

    // Waits for the next run fetched ahead (runs come in their order) and
    // hands it over; its bytes no longer count against the budget.
    void next(std::string& bytes, bool& ok, PatchReport& report) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return slots_[turn_].done; });
        Slot& slot = slots_[turn_];
        bytes = std::move(slot.bytes);
        ok = slot.ok;
        report = slot.report;
        slot.taken = true;
        waiting_ -= runs_[ahead_[turn_]].length;
        ++turn_;
        changed_.notify_all();
    }

    // Bytes fetched ahead and never handed over (after stop): they came over
    // the network all the same.
    unsigned long long unused() {
        std::lock_guard<std::mutex> hold(lock_);
        unsigned long long n = 0;
        for (const Slot& slot : slots_)
            if (!slot.taken) n += slot.report.fetched;
        return n;
    }

private:
    struct Slot {
        std::string bytes;
        bool done = false, ok = false, taken = false;
        PatchReport report;
    };

    // Takes the next run to fetch, once the budget allows it (the run whose
    // turn comes next always goes, so that a later one never holds it up).
    // False when there is none left, or the owner stops.
    bool claim(std::size_t& k) {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] {
            return stop_ || next_ >= ahead_.size() || next_ == turn_ ||
                   waiting_ + runs_[ahead_[next_]].length <= prefetchBudget;
        });
        if (stop_ || next_ >= ahead_.size()) return false;
        k = next_++;
        waiting_ += runs_[ahead_[k]].length;
        return true;
    }

    void work() {
        for (std::size_t k; claim(k);) {
            const Run& run = runs_[ahead_[k]];
            std::string bytes;
            PatchReport report;
            const bool ok = fetchRange(session_, url_, run.from, run.from + run.length - 1,
                                       [&](char const* data, unsigned long long n) {
                                           bytes.append(data, static_cast<std::size_t>(n));
                                           return !stop_;
                                       },
                                       report);
            std::lock_guard<std::mutex> hold(lock_);
            slots_[k].bytes = std::move(bytes);
            slots_[k].ok = ok;
            slots_[k].report = report;
            slots_[k].done = true;
            changed_.notify_all();
        }
    }

    HttpSession& session_;
    const std::string url_;
    const std::vector<Run>& runs_;
    std::vector<std::size_t> ahead_;  // the runs fetched ahead, in order
    std::vector<Slot> slots_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t next_ = 0;           // the next run to fetch ahead
    std::size_t turn_ = 0;           // the next one to hand over
    unsigned long long waiting_ = 0;  // bytes fetched ahead or being fetched, not handed over
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// The step of one patch, each part a member function below.
class Patch {
public:
    Patch(HttpSession& session, const std::string& base, const update::File& file, unsigned connections,
          PatchReport& report)
        : session_(session), base_(base), file_(file), connections_(connections ? connections : 1),
          report_(report) {}

    // The new content's groups, and each source's: from its own content's
    // index when its record vouches for it, by reading it otherwise. All at
    // once, on up to `connections` connections.
    bool readLayouts(const std::vector<LocalSource>& sources) {
        held_.resize(sources.size());
        std::vector<PatchReport> reports(sources.size() + 1);
        bool wantedRead = false;
        inParallel(sources.size() + 1, connections_, [&](std::size_t i) {
            if (i == 0) {
                wantedRead = readGroups(session_, base_ + update::chunkIndexPath(file_.sha256), file_.size,
                                        wanted_, reports[0]);
                return;
            }
            openSource(sources[i - 1], held_[i - 1], reports[i]);
        });
        for (const auto& r : reports) report_.fetched += r.fetched;
        if (!wantedRead) report_.why = reports[0].why;
        return wantedRead;
    }

    // Finds the groups the new content shares with a source. False when it
    // shares none.
    bool matchGroups() {
        std::unordered_map<std::uint64_t, Place> places;
        for (std::size_t s = 0; s < held_.size(); ++s)
            if (held_[s].usable)
                for (std::size_t g = 0; g < held_[s].layout.groups.size(); ++g)
                    places.emplace(held_[s].layout.groups[g].digest, Place{s, g, 0});
        shared_.assign(wanted_.groups.size(), false);
        sharedPlace_.assign(wanted_.groups.size(), Place{0, 0, 0});
        bool any = false;
        for (std::size_t g = 0; g < wanted_.groups.size(); ++g) {
            const auto& group = wanted_.groups[g];
            wantedGroups_.insert(group.digest);
            const auto found = places.find(group.digest);
            if (found == places.end()) continue;
            const auto& theirs = held_[found->second.source].layout.groups[found->second.at];
            if (theirs.length != group.length || theirs.chunks != group.chunks) continue;
            shared_[g] = true;
            sharedPlace_[g] = found->second;
            any = true;
        }
        if (!any) report_.why = "aucun morceau en commun avec les copies locales";
        return any;
    }

    // Reads the chunks of the groups that changed, on both sides, all at
    // once, and notes where each chunk of a source's changed groups lies.
    bool readChangedChunks() {
        struct Task {
            Layout* layout;
            std::size_t first, end;
            bool wanted;  // of the new content (else a source's, which may fail)
        };
        std::vector<Task> tasks;
        std::vector<bool> changed(wanted_.groups.size());
        for (std::size_t g = 0; g < changed.size(); ++g) changed[g] = !shared_[g];
        for (const auto& run : unreadRuns(wanted_, changed)) tasks.push_back({&wanted_, run.first, run.second, true});
        std::vector<std::vector<bool>> theirs(held_.size());
        for (std::size_t s = 0; s < held_.size(); ++s) {
            Layout& layout = held_[s].layout;
            theirs[s].resize(layout.groups.size());
            for (std::size_t g = 0; g < layout.groups.size(); ++g)
                theirs[s][g] = !wantedGroups_.count(layout.groups[g].digest);
            if (held_[s].usable && !layout.indexUrl.empty())
                for (const auto& run : unreadRuns(layout, theirs[s]))
                    tasks.push_back({&layout, run.first, run.second, false});
        }
        std::vector<PatchReport> reports(tasks.size());
        std::vector<char> read(tasks.size(), 0);
        inParallel(tasks.size(), connections_, [&](std::size_t i) {
            read[i] = readChunks(session_, *tasks[i].layout, tasks[i].first, tasks[i].end, reports[i]);
        });
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            report_.fetched += reports[i].fetched;
            if (!read[i] && tasks[i].wanted) {
                report_.why = reports[i].why;
                return false;
            }
        }
        // A source's groups whose chunks could not be read serve only whole.
        for (std::size_t s = 0; s < held_.size(); ++s) {
            if (!held_[s].usable) continue;
            const Layout& layout = held_[s].layout;
            for (std::size_t g = 0; g < layout.groups.size(); ++g) {
                if (!theirs[s][g]) continue;
                unsigned long long at = layout.groupAt[g];
                for (const auto& c : layout.chunks[g]) {
                    chunkPlaces_.emplace(c.digest, Place{s, at, c.length});
                    at += c.length;
                }
            }
        }
        return true;
    }

    // The runs that make the content from byte `from` on: neighbouring bytes
    // of one source copied together, neighbouring missing chunks fetched in
    // one range.
    void planRuns(unsigned long long from) {
        const auto add = [&](bool copy, std::size_t source, unsigned long long sourceAt, unsigned long long at,
                             unsigned long long length) {
            if (at + length <= from) return;
            if (at < from) {
                sourceAt += from - at;
                length -= from - at;
                at = from;
            }
            const Run next{copy, source, copy ? sourceAt : at, length};
            if (!runs_.empty()) {
                Run& last = runs_.back();
                if (last.copy == copy && (!copy || last.source == source) && last.from + last.length == next.from) {
                    last.length += length;
                    return;
                }
            }
            runs_.push_back(next);
        };
        for (std::size_t g = 0; g < wanted_.groups.size(); ++g) {
            const auto& group = wanted_.groups[g];
            if (shared_[g]) {
                const Place& place = sharedPlace_[g];
                report_.chunksReused += group.chunks;
                add(true, place.source, held_[place.source].layout.groupAt[place.at], wanted_.groupAt[g],
                    group.length);
                continue;
            }
            unsigned long long at = wanted_.groupAt[g];
            for (const auto& c : wanted_.chunks[g]) {
                const auto found = chunkPlaces_.find(c.digest);
                const bool copy = found != chunkPlaces_.end() && found->second.length == c.length;
                ++(copy ? report_.chunksReused : report_.chunksFetched);
                add(copy, copy ? found->second.source : 0, copy ? found->second.at : 0, at, c.length);
                at += c.length;
            }
        }
    }

    // Hands the runs over in order. Short fetched runs are fetched ahead on
    // other connections while earlier runs are copied; long ones stream
    // when their turn comes.
    bool writeRuns(const std::function<bool(char const*, unsigned long long)>& write,
                   const std::function<bool(unsigned long long, bool)>& progress) {
        const std::string url = base_ + update::contentPath(file_.sha256);
        const auto put = [&](char const* data, unsigned long long n, bool fromDisk) {
            if (!progress(n, fromDisk)) {
                report_.why = "arrêté";
                return false;
            }
            if (!write(data, n)) {
                report_.why = "impossible d'écrire le fichier";
                return false;
            }
            return true;
        };
        bool ok = true;
        {
            FetchAhead ahead(session_, url, runs_, connections_ > 1 ? connections_ - 1 : 1);
            std::vector<char> buffer(pieceSize);
            for (std::size_t i = 0; ok && i < runs_.size(); ++i) {
                const Run& run = runs_[i];
                if (run.copy)
                    ok = copyRun(run, buffer, put);
                else if (!FetchAhead::takes(run))
                    ok = fetchRange(session_, url, run.from, run.from + run.length - 1,
                                    [&](char const* data, unsigned long long n) { return put(data, n, false); },
                                    report_);
                else
                    ok = putAhead(ahead, put);
            }
            ahead.stop();
            report_.fetched += ahead.unused();
        }
        return ok;
    }

private:
    void openSource(const LocalSource& local, Source& source, PatchReport& report) {
        source.file = KernelHandle(CreateFileW(local.path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        LARGE_INTEGER length = {};
        if (!source.file.valid() || !GetFileSizeEx(source.file.get(), &length)) return;
        const auto onDisk = static_cast<unsigned long long>(length.QuadPart);
        if (onDisk == 0) return;
        const bool vouched = update::isDigest(local.sha256) && onDisk == local.size &&
                             onDisk >= update::chunkIndexThreshold &&
                             readGroups(session_, base_ + update::chunkIndexPath(local.sha256), onDisk,
                                        source.layout, report);
        source.usable = vouched || cutFile(source.file.get(), source.layout, report);
    }

    template <typename Put>
    bool copyRun(const Run& run, std::vector<char>& buffer, const Put& put) {
        HANDLE in = held_[run.source].file.get();
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(run.from);
        if (!SetFilePointerEx(in, at, nullptr, FILE_BEGIN)) {
            report_.why = "un fichier local n'a pas pu être lu";
            return false;
        }
        for (unsigned long long left = run.length; left > 0;) {
            const DWORD want = left < pieceSize ? static_cast<DWORD>(left) : pieceSize;
            DWORD got = 0;
            if (!ReadFile(in, buffer.data(), want, &got, nullptr) || got != want) {
                report_.why = "un fichier local a changé pendant la copie";
                return false;
            }
            if (!put(buffer.data(), got, true)) return false;
            report_.reused += got;
            left -= got;
        }
        return true;
    }

    // The next run fetched ahead, handed over.
    template <typename Put>
    bool putAhead(FetchAhead& ahead, const Put& put) {
        std::string bytes;
        bool ok = false;
        PatchReport report;
        ahead.next(bytes, ok, report);
        report_.fetched += report.fetched;
        if (!ok) report_.why = report.why;
        for (std::size_t at = 0; ok && at < bytes.size(); at += pieceSize)
            ok = put(bytes.data() + at, std::min<std::size_t>(pieceSize, bytes.size() - at), false);
        return ok;
    }

    HttpSession& session_;
    const std::string& base_;
    const update::File& file_;
    const unsigned connections_;
    PatchReport& report_;
    Layout wanted_;
    std::vector<Source> held_;
    std::vector<bool> shared_;
    std::vector<Place> sharedPlace_;
    std::unordered_set<std::uint64_t> wantedGroups_;
    std::unordered_map<std::uint64_t, Place> chunkPlaces_;
    std::vector<Run> runs_;
};

}  // namespace

bool patchFromLocal(HttpSession& session, const std::string& base, const update::File& file,
                    const std::vector<LocalSource>& sources, unsigned long long from, unsigned connections,
                    const std::function<bool(char const* data, unsigned long long n)>& write,
                    const std::function<bool(unsigned long long n, bool fromDisk)>& progress,
                    PatchReport& report) {
    report = PatchReport();
    if (file.size < update::chunkIndexThreshold || sources.empty()) {
        report.why = "pas de copie locale";
        return false;
    }
    Patch patch(session, base, file, connections, report);
    if (!patch.readLayouts(sources) || !patch.matchGroups() || !patch.readChangedChunks()) return false;
    patch.planRuns(from);
    return patch.writeRuns(write, progress);
}

}  // namespace launcher
