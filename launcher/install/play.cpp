#include "launcher/install/play.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/last_run.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/process.h"
#include "launcher/core/settings.h"
#include "launcher/core/text.h"
#include "launcher/install/installer.h"
#include "launcher/install/meter.h"
#include "launcher/install/pending.h"
#include "launcher/transfer/http.h"
#include "launcher/trust/signed_file.h"
#include "update/manifest.h"
#include "update/protocol.h"

namespace launcher {

namespace {

float fraction(unsigned long long done, unsigned long long total) {
    if (total == 0) return 0.0f;
    const float f = static_cast<float>(done) / static_cast<float>(total);
    return f > 1.0f ? 1.0f : f;  // a server sending too much stops within one piece
}

// True when the file on disk is the one the record describes, as far as its
// size tells: installed files are never read back.
bool placedAsRecorded(const std::wstring& local, const update::File& recorded,
                      const update::File& wanted) {
    if (!(recorded == wanted)) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(local.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size == wanted.size;
}

// The local paths of a folder's entries, built one after the other in one
// buffer: the same text as localPath, without two fresh strings per file.
class LocalPaths {
public:
    explicit LocalPaths(const std::wstring& folder)
        : path_(localPath(folder, std::string())), folder_(path_.size()) {}

    const std::wstring& of(const std::string& path) {
        path_.resize(folder_ + path.size());
        for (std::size_t i = 0; i < path.size(); ++i) {  // widened byte by byte, as widen does
            const char c = path[i];
            path_[folder_ + i] =
                c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(c)));
        }
        return path_;
    }

private:
    std::wstring path_;
    std::size_t folder_;
};

// What one run did, for its line in the log.
struct Run {
    std::string version;
    bool console = false;
    ULONGLONG startedAt = GetTickCount64();
    std::size_t checked = 0;       // manifest entries compared with the folder
    std::size_t toFetch = 0;       // of those, the ones that had to be fetched
    std::size_t fetched = 0;       // files placed
    unsigned long long bytes = 0;  // bytes received
    unsigned long long reused = 0;  // bytes taken from the disk instead
    std::vector<std::string> patches;  // what became of each big file patched, in the log's words
    FetchError failedTransfer;     // why a file of the server could not be fetched
    std::string failedPath;        // and that file: its manifest path, or the manifest's own
    bool manifestAsked = false;    // the server's manifest was requested
    std::string manifestProblem;   // why the server's manifest was not used
    std::string advice;            // what the player may do about the failure shown
    std::string offline;           // why an installed version started without its manifest
    std::string unfinished;        // why the update stopped before the installed game started
};

// The failure as the status line shows it: a file that could not be fetched
// is named by its path rather than by its URL, so that the reason at the end
// of the sentence ("coupé", "a répondu 404") stays in sight and no part of
// the server's address is shown. The log keeps the URL.
std::string shownFailure(const Run& run, const std::string& error) {
    return (run.failedTransfer ? describe(run.failedTransfer, run.failedPath) : error) + run.advice;
}

// A retry as the status line tells it: the reason, the file named as the
// player knows it (a content by its manifest path), and when the next
// attempt comes.
std::wstring retryText(const RetryNotice& notice, const std::string& base, const update::Manifest& server) {
    std::string name = notice.why.url;
    for (const auto& entry : server.files)
        if (base + update::contentPath(entry.second.sha256) == notice.why.url) {
            name = entry.first;
            break;
        }
    if (name.compare(0, base.size(), base) == 0) name = name.substr(base.size());
    return fromUtf8(describe(notice.why, name)) + L", nouvel essai " + std::to_wstring(notice.retry) + L"/" +
           std::to_wstring(notice.retries) + L" dans " + std::to_wstring(std::max(1u, (notice.pause + 999) / 1000)) + L" s";
}

// Shows `text` in the status line, the progress bar as it is.
void showStatus(const std::wstring& text) {
    shared.lock()->status = text;
    PostMessageW(startup.window, repaintMessage, 0, 0);
}

// The failure as the log gives it: the file by its path beside the URL.
std::string loggedFailure(const Run& run, const std::string& error) {
    return run.failedTransfer && !run.failedPath.empty() ? "échec pour " + run.failedPath + " : " + error
                                                         : "échec : " + error;
}

void logRun(const Run& run, const std::string& outcome) {
    const ULONGLONG tenths = (GetTickCount64() - run.startedAt) / 100;
    std::string line = "partie de " + run.version + (run.console ? " (console)" : "") + " : ";
    if (!run.manifestProblem.empty())
        line += std::string(run.manifestAsked ? "manifeste non utilisé (" : "manifeste non demandé (") +
                run.manifestProblem + ")";
    else
        line += std::to_string(run.checked) + " fichiers vérifiés, " + std::to_string(run.fetched) + " sur " +
                std::to_string(run.toFetch) + " téléchargés, " + std::to_string(run.bytes) + " octets";
    if (run.reused > 0) line += ", " + std::to_string(run.reused) + " octets repris du disque";
    for (const std::string& patch : run.patches) line += ", " + patch;
    if (!run.unfinished.empty()) line += ", mise à jour inachevée (" + run.unfinished + ")";
    line += ", " + std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s ; " + outcome;
    logEvent(line);
    noteActivity(std::string());
}

// What became of the folder.
enum class Outcome {
    done,       // in line with the manifest
    untouched,  // failed before anything in it changed: it holds what it held
    refused,    // as untouched, for a cause that starting the game would hide (disk space)
    failed      // failed after a change, or at a link: it may mix two versions
};

std::string unwritableRecord() { return std::string("impossible d'écrire ") + update::recordName; }

// The bytes that the kept temporary files of `fetch` already hold.
template <typename Entries>
unsigned long long keptBytes(const std::wstring& folder, const Entries& fetch) {
    unsigned long long kept = 0;
    for (const auto* entry : fetch) kept += keptFor(folder, entry->first, entry->second);
    return kept;
}

// "Espace disque insuffisant : il faut N Mo, il reste M Mo." for `needed`
// bytes more than the margin the disk keeps, and the free space of `folder`'s
// volume now. Any thread.
constexpr unsigned long long spaceMargin = 64ull << 20;

unsigned long long freeSpace(const std::wstring& folder) {
    ULARGE_INTEGER available = {};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return ~0ull;
    return available.QuadPart;
}

std::string spaceSentence(unsigned long long needed, unsigned long long free) {
    const unsigned long long mebibyte = 1ull << 20;
    return "Espace disque insuffisant : il faut " + std::to_string((needed + spaceMargin + mebibyte - 1) / mebibyte) +
           " Mo, il reste " + std::to_string(free / mebibyte) + " Mo.";
}

// What became of a recorded file due for deletion.
enum class Removal { gone, stays, linked };

Removal removeRecorded(const std::wstring& folder, const std::string& path, std::string& error) {
    if (!linkFree(folder, path, error)) return Removal::linked;
    const std::wstring local = localPath(folder, path);
    if (DeleteFileW(local.c_str()) || GetFileAttributesW(local.c_str()) == INVALID_FILE_ATTRIBUTES)
        return Removal::gone;
    return Removal::stays;  // held open by the game, or refused
}

// The recorded files the server no longer lists, by lowered path: Windows
// ignores letter case, so "Data" is in the way of "data/x.bin".
using StaleFiles = std::map<std::string, std::string>;

// Removes the stale recorded files in the way of the wanted path p: a file
// where one of p's folders must be, or the files of a folder where p must be,
// then that folder and its subfolders once empty (a folder that also holds
// the player's own files stays, and placing p then fails). False only when a
// folder on the way is a link.
bool clearWay(const std::wstring& folder, const std::string& p, StaleFiles& stale, PendingList& pending,
              update::Manifest& local, bool& changed, std::string& error) {
    const std::string low = update::lowered(p);
    std::vector<std::string> inWay;
    for (std::size_t i = low.find('/'); i != std::string::npos; i = low.find('/', i + 1)) {
        const auto found = stale.find(low.substr(0, i));
        if (found != stale.end()) inWay.push_back(found->second);
    }
    const std::string inside = low + '/';
    for (auto it = stale.lower_bound(inside);
         it != stale.end() && it->first.compare(0, inside.size(), inside) == 0; ++it)
        inWay.push_back(it->second);

    std::vector<std::string> emptied;  // folders at or below p that lost a file
    for (const std::string& q : inWay) {
        if (!pending.note(q, local.files[q])) {
            error = unwritableRecord();
            return false;
        }
        const Removal removal = removeRecorded(folder, q, error);
        if (removal == Removal::linked) return false;
        if (removal == Removal::stays) continue;
        local.files.erase(q);
        stale.erase(update::lowered(q));
        changed = true;
        for (std::string dir = q;;) {
            const std::size_t slash = dir.rfind('/');
            if (slash == std::string::npos || slash < p.size()) break;
            dir.resize(slash);
            emptied.push_back(dir);
        }
    }
    // Deepest first, so that a folder is empty when its turn comes.
    std::sort(emptied.begin(), emptied.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& dir : emptied) RemoveDirectoryW(localPath(folder, dir).c_str());
    return true;
}

// Hands `visit` this version's record and folder, then each other installed
// version's, until it returns false. An unfinished folder's record is
// settled only by its own next run: it is passed over.
void visitRecords(const std::string& v, const update::Manifest& local, const std::wstring& folder,
                  const std::function<bool(const update::Manifest&, const std::wstring&)>& visit) {
    if (!visit(local, folder)) return;
    const std::wstring versions = extendedPath(startup.home + L"versions\\");
    WIN32_FIND_DATAW data;
    const FindHandle search(FindFirstFileW((versions + L"*").c_str(), &data));
    if (!search.valid()) return;
    do {
        const std::wstring name = data.cFileName;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || name == L"." ||
            name == L".." || name == widen(v))
            continue;
        const std::wstring other = versions + name + L"\\";
        if (unfinishedIn(other)) continue;
        update::Manifest record;
        if (update::parse(readFile(other + widen(update::recordName)), record) && !visit(record, other)) return;
    } while (FindNextFileW(search.get(), &data));
}

// For each digest in `wanted`, a file that another installed version's
// record (or this version's own) says holds that content. The copy is hashed
// on the way, so a record that no longer tells the truth costs only a fetch.
std::map<std::string, std::wstring> copiesOnDisk(const std::string& v, const update::Manifest& local,
                                                  const std::wstring& folder,
                                                  std::map<std::string, std::wstring> wanted) {
    std::map<std::string, std::wstring> found;
    visitRecords(v, local, folder, [&](const update::Manifest& record, const std::wstring& where) {
        for (const auto& entry : record.files) {
            const auto it = wanted.find(entry.second.sha256);
            if (it == wanted.end()) continue;
            found.emplace(it->first, localPath(where, entry.first));
            wanted.erase(it);
        }
        return !wanted.empty();
    });
    return found;
}

// For each big file to fetch (path -> its new entry), the older copies a
// patch can take chunks from: the same path in this folder and in the other
// installed versions, as their records name them.
std::map<std::string, std::vector<LocalSource>> olderCopies(const std::string& v, const update::Manifest& local,
                                                            const std::wstring& folder,
                                                            const std::map<std::string, const update::File*>& big) {
    std::map<std::string, std::vector<LocalSource>> found;
    if (big.empty()) return found;
    visitRecords(v, local, folder, [&](const update::Manifest& record, const std::wstring& where) {
        for (const auto& [path, file] : big) {
            const auto held = record.files.find(path);
            if (held != record.files.end() && held->second.sha256 != file->sha256 &&
                held->second.size >= update::chunkIndexThreshold)
                found[path].push_back({localPath(where, path), held->second.sha256, held->second.size});
        }
        return true;
    });
    return found;
}

// The fetching of the files of one update by a few threads on one session.
// The first failure stops the others; the record follows every file placed
// and is rewritten at most every two seconds.
class Pool {
public:
    Pool(const std::string& v, const std::wstring& folder, const std::string& base,
         HttpSession& session, update::Manifest& local, const std::wstring& marker,
         StaleFiles& stale, PendingList& pending, unsigned long long toFetch, unsigned long long kept,
         std::size_t count)
        : v_(v), folder_(folder), base_(base), session_(session), local_(local), marker_(marker),
          stale_(stale), pending_(pending), meter_(toFetch, kept), count_(std::to_wstring(count)),
          lastRecord_(GetTickCount64()) {}

    struct Job {
        const std::string* path;
        const update::File* file;
        std::wstring copyFrom;
        std::size_t number;  // from 1, in the fetch list
        std::vector<LocalSource> sources;  // older copies a patch can take chunks from
    };

    // Runs the jobs on `threads` threads; true when every one was placed.
    bool run(std::vector<Job>& jobs, int threads) {
        jobs_ = &jobs;
        next_ = 0;
        std::vector<std::thread> workers;
        const std::size_t n = std::min<std::size_t>(jobs.size(), static_cast<std::size_t>(threads));
        // While nothing arrives no piece asks for the text: the ticker keeps
        // it current, so that the speed falls and the wait shows.
        KernelHandle ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::thread ticker([this, &ended] {
            while (ended.valid() && WaitForSingleObject(ended.get(), 250) == WAIT_TIMEOUT)
                if (meter_.add(0)) show();
        });
        for (std::size_t i = 1; i < n; ++i) workers.emplace_back([this] { work(); });
        work();
        for (auto& w : workers) w.join();
        SetEvent(ended.get());
        ticker.join();
        return !stopped_;
    }

    bool changed() const { return changed_; }
    bool linked() const { return linked_; }
    const std::string& error() const { return error_; }
    std::size_t placed() const { return placed_; }
    const FetchError& failedTransfer() const { return failedTransfer_; }  // the first failure's transfer
    const std::string& failedPath() const { return failedPath_; }         // and its manifest path
    Meter& meter() { return meter_; }
    const std::vector<std::string>& patches() const { return patches_; }

private:
    void work() {
        for (;;) {
            Job* job = nullptr;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (session_.cancelled()) stop(std::string());
                if (stopped_ || next_ >= jobs_->size()) return;
                job = &(*jobs_)[next_++];
                // Under the lock, so that the texts come in the files' order.
                setStatus(L"Téléchargement de " + widen(v_) + L" : " + std::to_wstring(job->number) +
                              L"/" + count_ + L"  " + widen(*job->path),
                          fraction(meter_.done(), meter_.total()));
                std::string error;
                // A link is never written through, whatever else happened.
                if (!linkFree(folder_, *job->path, error) ||
                    (!stale_.empty() &&
                     !clearWay(folder_, *job->path, stale_, pending_, local_, changed_, error))) {
                    linked_ = true;
                    stop(error);
                    return;
                }
                // Before its temporary file is made: a run killed from here on
                // leaves the path named.
                if (!pending_.note(*job->path, *job->file)) {
                    stop(pending_.diskFull() ? noRoom() : unwritableRecord());
                    return;
                }
            }
            std::string error;
            Placement placement;
            placement.copyFrom = job->copyFrom;
            placement.progress = [this](unsigned long long n) {
                if (meter_.add(n)) show();
                return !stopped_ && !session_.cancelled();
            };
            placement.patch.sources = job->sources;
            placement.patch.connections = static_cast<unsigned>(startup.transfers > 0 ? startup.transfers : 1);
            placement.patch.reused = [this](unsigned long long n) {
                if (meter_.fromDisk(n)) show();
                return !stopped_ && !session_.cancelled();
            };
            const bool placed = install(session_, base_, folder_, *job->path, *job->file, placement, error);
            std::lock_guard<std::mutex> hold(lock_);
            if (placement.patch.tried) notePatch(*job->path, placement.patch);
            if (!placed) {
                if (!stopped_) {
                    failedTransfer_ = placement.transfer;
                    failedPath_ = *job->path;
                }
                if (placement.diskFull) {
                    failedTransfer_ = FetchError();
                    error = noRoom();
                }
                stop(error);
                return;
            }
            place(*job);
            ++placed_;
        }
    }

    // The disk's sentence for the bytes still to come.
    std::string noRoom() {
        return spaceSentence(meter_.total() - std::min(meter_.done(), meter_.total()), freeSpace(folder_));
    }

    // What the log says of a patch: the chunks it fetched and reused, or why
    // the file was fetched whole.
    void notePatch(const std::string& path, const Patching& patching) {
        const PatchReport& r = patching.report;
        patches_.push_back(patching.built ? "patch de " + path + " : " + std::to_string(r.chunksFetched) +
                                                " morceaux reçus (" + std::to_string(r.fetched) + " octets), " +
                                                std::to_string(r.chunksReused) + " repris du disque"
                                          : path + " reçu en entier (" + r.why + ")");
    }

    // The first failure's sentence stays; the others stop at their next piece.
    void stop(const std::string& error) {
        if (!stopped_) error_ = error;
        stopped_ = true;
        session_.stopRetries();  // the others end their pauses and try no more
    }

    void place(const Job& job) {
        changed_ = true;
        local_.files[*job.path] = *job.file;
        // The record keeps one spelling of a path: a recorded path that the
        // server now spells otherwise names the file just placed, which must
        // stay.
        const auto twin = stale_.find(update::lowered(*job.path));
        if (twin != stale_.end() && twin->second != *job.path) {
            local_.files.erase(twin->second);
            stale_.erase(twin);
        }
        // A run killed now fetches again only what came since this rewrite.
        const ULONGLONG now = GetTickCount64();
        if (now - lastRecord_ >= 2000) {
            replaceFile(marker_, update::write(local_));
            lastRecord_ = now;
        }
    }

    void show() {
        const std::wstring text = meter_.text();
        {
            auto s = shared.lock();
            s->progress = fraction(meter_.done(), meter_.total());
            s->transferText = text;
        }
        PostMessageW(startup.window, repaintMessage, 0, 0);
    }

    const std::string& v_;
    const std::wstring& folder_;
    const std::string& base_;
    HttpSession& session_;
    update::Manifest& local_;
    const std::wstring& marker_;
    StaleFiles& stale_;
    PendingList& pending_;
    Meter meter_;
    const std::wstring count_;
    std::mutex lock_;  // everything below, and `local_` and `stale_`
    std::vector<Job>* jobs_ = nullptr;
    std::vector<std::string> patches_;
    std::size_t next_ = 0;
    std::atomic<bool> stopped_{false};
    bool changed_ = false;
    bool linked_ = false;
    std::string error_;
    std::size_t placed_ = 0;
    FetchError failedTransfer_;
    std::string failedPath_;
    ULONGLONG lastRecord_;
};

using Entry = std::map<std::string, update::File>::value_type;

// What an update must do: the server's entries to fetch (with their bytes)
// and the recorded paths the server no longer lists.
struct Plan {
    std::vector<const Entry*> fetch;
    unsigned long long toFetch = 0;
    std::vector<std::string> stale;
};

// Compares the server's manifest with the record and the folder. Both lists
// run in the same byte order of their paths, so one walk finds each server
// entry's record, and the records it passes over are the ones the server no
// longer lists.
Plan planUpdate(const update::Manifest& server, const update::Manifest& local, const std::wstring& folder) {
    Plan plan;
    LocalPaths paths(folder);
    auto recorded = local.files.begin();
    for (const Entry& entry : server.files) {
        while (recorded != local.files.end() && recorded->first < entry.first)
            plan.stale.push_back((recorded++)->first);
        const update::File* record = nullptr;
        if (recorded != local.files.end() && recorded->first == entry.first)
            record = &(recorded++)->second;
        if (record && placedAsRecorded(paths.of(entry.first), *record, entry.second)) continue;
        plan.fetch.push_back(&entry);
        plan.toFetch += entry.second.size;
    }
    for (; recorded != local.files.end(); ++recorded) plan.stale.push_back(recorded->first);
    return plan;
}

// The first entry of each content is fetched, or copied from another version
// that holds it; the later entries of the same content are copied from it
// once it is placed.
struct Jobs {
    std::vector<Pool::Job> firsts, repeats;
};

Jobs jobsFor(const Plan& plan, const std::string& v, const update::Manifest& local, const std::wstring& folder) {
    Jobs jobs;
    std::map<std::string, std::wstring> firstOf;  // digest -> local path of its first entry
    for (std::size_t i = 0; i < plan.fetch.size(); ++i) {
        const Entry& entry = *plan.fetch[i];
        const Pool::Job job{&entry.first, &entry.second, std::wstring(), i + 1, {}};
        const auto seen = firstOf.emplace(entry.second.sha256, localPath(folder, entry.first));
        if (seen.second) {
            jobs.firsts.push_back(job);
        } else {
            jobs.repeats.push_back(job);
            jobs.repeats.back().copyFrom = seen.first->second;
        }
    }
    // What the disk already holds: a copy of the same content elsewhere
    // (copied instead of fetched), or, for a big file, older copies of the
    // same path (patched from).
    const auto copies = copiesOnDisk(v, local, folder, firstOf);
    std::map<std::string, const update::File*> big;
    for (Pool::Job& job : jobs.firsts) {
        const auto copy = copies.find(job.file->sha256);
        if (copy != copies.end() && copy->second != localPath(folder, *job.path))
            job.copyFrom = copy->second;
        else if (job.file->size >= update::chunkIndexThreshold)
            big[*job.path] = job.file;
    }
    const auto older = olderCopies(v, local, folder, big);
    for (Pool::Job& job : jobs.firsts) {
        const auto found = older.find(*job.path);
        if (found != older.end()) job.sources = found->second;
    }
    return jobs;
}

// Deletes the stale files still recorded. A file that cannot be deleted (the
// game holds it) stays recorded, so that a later run deletes it; `complete`
// is then cleared, as after any update not applied in full. False at a link.
bool removeStale(const std::wstring& folder, const std::vector<std::string>& stale, PendingList& pending,
                 update::Manifest& local, bool& complete, std::string& error) {
    std::vector<std::string> due;
    for (const std::string& p : stale)
        if (local.files.count(p)) due.push_back(p);  // else removed on the way, or placed as a twin
    for (const std::string& p : due)
        if (!pending.note(p, local.files[p])) {
            error = unwritableRecord();
            return false;
        }
    for (const std::string& p : due) {
        const Removal removal = removeRecorded(folder, p, error);
        if (removal == Removal::linked) return false;
        if (removal == Removal::stays) {
            complete = false;
            continue;
        }
        local.files.erase(p);
    }
    return true;
}

// True when every path of the server's manifest can be placed: none has the
// record's name as its first component, in any letter case (the record would
// be a folder, or be overwritten), and no file is also the folder of another
// path. Otherwise `error` names the first fault. Read before anything changes.
bool installable(const std::string& v, const update::Manifest& server, std::string& error) {
    std::set<std::string> files;  // lowered: Windows ignores letter case
    for (const auto& entry : server.files) {
        if (update::isRecordName(entry.first.substr(0, entry.first.find('/')))) {
            error = "le manifeste de " + v + " contient " + update::recordName;
            return false;
        }
        files.insert(update::lowered(entry.first));
    }
    for (const auto& entry : server.files) {
        const std::string low = update::lowered(entry.first);
        for (std::size_t i = low.find('/'); i != std::string::npos; i = low.find('/', i + 1))
            if (files.count(low.substr(0, i))) {
                error = "le manifeste de " + v + " contient " + entry.first.substr(0, i) +
                        " comme fichier et comme dossier";
                return false;
            }
    }
    return true;
}

// Clears what a run that did not complete may have left for the paths of the
// pending list beside their files: temporary files (but one kept for the very
// content the server now gives that path, which the transfer takes up), and
// the folders made for them that hold nothing else, so that none stands in
// the way of a file.
void clearLeftovers(const std::wstring& folder, const PendingList& pending, const update::Manifest& server) {
    std::string error;
    for (const std::string& p : pending.paths()) {
        if (!linkFree(folder, p, error)) continue;
        const std::wstring temporary = temporaryFor(localPath(folder, p));
        const auto wanted = server.files.find(p);
        if (wanted == server.files.end() || keptFor(folder, p, wanted->second) == 0) {
            DeleteFileW(temporary.c_str());
            DeleteFileW((temporary + L"~").c_str());
        }
        for (std::size_t slash = p.rfind('/'); slash != std::string::npos && slash > 0;
             slash = p.rfind('/', slash - 1)) {
            if (!RemoveDirectoryW(localPath(folder, p.substr(0, slash)).c_str())) break;
        }
    }
}

// Fails when the volume of the data folder has less free space than what the
// update writes, plus a margin: then nothing has changed yet.
bool roomFor(unsigned long long bytes, std::string& error) {
    if (bytes == 0) return true;
    const unsigned long long free = freeSpace(extendedPath(startup.home));
    if (free >= bytes + spaceMargin) return true;
    error = spaceSentence(bytes, free);
    return false;
}

// Brings the version folder in line with the server's manifest. `local` is
// updated file by file as they are placed, so that it always lists what the
// folder holds, and the record at `marker` is rewritten from it now and then;
// every file is named in `pending` before it changes. `whole` tells that the
// manifest's text was shown complete: only then are the files it no longer
// lists deleted, since a text cut short lists fewer (those in the way of a
// listed path go in any case: a line that did arrive asks for it). `folder` is
// in the "\\?\" form.
Outcome updateFolder(const std::string& v, const std::wstring& folder, const std::string& base,
                     HttpSession& session, const update::Manifest& server, bool whole,
                     update::Manifest& local, const std::wstring& marker, PendingList& pending, Run& run,
                     std::string& error) {
    if (!installable(v, server, error)) return Outcome::untouched;
    // A run that did not complete left the list: its paths are settled before
    // the record is trusted.
    if (unfinishedIn(folder)) {
        if (!pending.settle(local, marker)) {
            error = unwritableRecord();
            return Outcome::failed;
        }
        clearLeftovers(folder, pending, server);
    }
    const Plan plan = planUpdate(server, local, folder);
    run.checked = server.files.size();
    run.toFetch = plan.fetch.size();
    const unsigned long long kept = keptBytes(folder, plan.fetch);
    if (!roomFor(plan.toFetch - kept, error)) return Outcome::refused;
    CreateDirectoryW(folder.c_str(), nullptr);

    StaleFiles staleByLowered;
    for (const std::string& p : plan.stale) staleByLowered.emplace(update::lowered(p), p);
    Jobs jobs = jobsFor(plan, v, local, folder);
    Pool pool(v, folder, base, session, local, marker, staleByLowered, pending, plan.toFetch, kept,
              plan.fetch.size());
    const int threads = startup.transfers > 0 ? startup.transfers : 1;
    const bool placed = pool.run(jobs.firsts, threads) && pool.run(jobs.repeats, threads);
    shared.lock()->transferText.clear();
    run.fetched = pool.placed();
    run.bytes = pool.meter().received();
    run.reused = pool.meter().reused();
    run.patches = pool.patches();
    run.failedTransfer = pool.failedTransfer();
    run.failedPath = pool.failedPath();
    if (!placed) {
        error = pool.error();
        if (pool.linked() || pool.changed()) return Outcome::failed;
        // Nothing changed: the folder is as complete as it was.
        if (pending.madeNow()) pending.remove();
        return Outcome::untouched;
    }

    bool complete = whole;
    if (whole && !removeStale(folder, plan.stale, pending, local, complete, error)) return Outcome::failed;
    if (complete) local.version = server.version;
    return Outcome::done;
}

void succeed(const std::string& v, const Run& run, const std::string& name) {
    logRun(run, name + " démarré");
    bool stayOpen = false;
    {
        auto s = shared.lock();
        s->busy = false;
        stayOpen = s->keepOpen;
        for (Row& r : s->rows)
            if (r.version.text == v) {
                r.installed = true;
                r.unfinished = false;
            }
    }
    if (stayOpen && !run.offline.empty())
        setStatus(widen(v) + L" a démarré hors ligne : " + fromUtf8(run.offline) + L".", -1.0f);
    else if (stayOpen)
        setStatus(widen(v) + L" a démarré.", -1.0f);
    else
        PostMessageW(startup.window, closeMessage, 0, 0);
}

// The end of a run that started nothing, failed or cancelled: the log line,
// the row as the folder now is, `busy` cleared and the status shown.
void endWithout(const std::string& v, const std::wstring& folder, const Run& run, const std::string& outcome,
                const std::wstring& status) {
    logRun(run, outcome);
    // The disk is read before the lock is taken.
    const bool installed = installedIn(folder);
    const bool unfinished = unfinishedIn(folder);
    {
        auto s = shared.lock();
        s->busy = false;
        for (Row& r : s->rows)
            if (r.version.text == v) {
                r.installed = installed;
                r.unfinished = unfinished;
            }
    }
    setStatus(status, -1.0f);
}

// `shown`, when given, is the status line's own form of `error`.
void fail(const std::string& v, const std::wstring& folder, const Run& run, const std::string& error,
          const std::string& shown = std::string()) {
    endWithout(v, folder, run, loggedFailure(run, error),
               L"Échec : " + fromUtf8(shown.empty() ? shownFailure(run, error) : shown));
}

// Escape stopped the downloads: the folder and its record stay as after a
// failure, and nothing starts.
void cancelled(const std::string& v, const std::wstring& folder, const Run& run) {
    endWithout(v, folder, run, "annulé", L"Téléchargement de " + widen(v) + L" annulé.");
}

void launch(const std::string& v, const std::wstring& folder, const Run& run) {
    setStatus(L"Démarrage de " + widen(v) + L"...", -1.0f);
    const std::string name = run.console ? update::consoleGameFileName : update::gameFileName;
    if (!startProcess(folder + widen(name), folder, 0, std::wstring())) {
        fail(v, folder, run, "impossible de lancer " + name);
        return;
    }
    succeed(v, run, name);
}

// What the server said of the version's manifest.
enum class Served {
    manifest,  // `server` holds it, whole
    refused,   // its signature was refused: nothing may be installed or deleted
    none       // unreachable, missing or unreadable: only an installed version starts
};

// Fetches and reads the manifest of a published row. On `refused` and `none`,
// `run.manifestProblem` says why (and `error` too for `none`, with
// `shownError` as the status line gives it when the fetch failed).
Served serverManifest(const Row& row, HttpSession& session, const std::string& base, update::Manifest& server,
                      Run& run, std::string& error, std::string& shownError) {
    const std::string& v = row.version.text;
    if (row.published) {
        std::string text;
        const std::string path = update::manifestPath(v);
        FetchError failure;
        bool whole = false;
        run.manifestAsked = true;
        const Trust verdict = fetchSigned(session, base, path, update::manifestLimit, text, failure, whole);
        error = describe(failure);
        if (failure) shownError = describe(failure, path);
        // A refused manifest is an attack or a broken server, not an offline
        // one: nothing is installed or deleted.
        if (verdict != Trust::accepted && verdict != Trust::unreachable) {
            run.manifestProblem = refusalOf(verdict, path);
            run.advice = refusalAdvice(verdict);
            return Served::refused;
        }
        // A text of today's form (version line last) that parses is whole; an
        // older one (version first) only when its end was shown (a length, a
        // last chunk, a signature): otherwise lines may be missing, and it is
        // not used at all.
        if (verdict == Trust::accepted && update::parse(text, server) && (whole || update::versionLast(text)))
            return Served::manifest;
    }
    if (error.empty()) error = "le manifeste de " + v + " est illisible";
    // Without a list in use (offline, or the list does not name the version)
    // nothing was asked of the server: the log must not call the manifest
    // unreadable.
    run.manifestProblem = row.published ? error : v + " n'est pas dans une liste des versions en ligne";
    return Served::none;
}

// Makes `session` the one that Escape cancels, for as long as this lives.
class EscapeCancels {
public:
    explicit EscapeCancels(HttpSession& session) : session_(&session) { shared.lock()->transfer = session_; }
    ~EscapeCancels() {
        // Once this run has ended, a new one may already have put its own.
        auto s = shared.lock();
        if (s->transfer == session_) s->transfer = nullptr;
    }
    EscapeCancels(const EscapeCancels&) = delete;
    EscapeCancels& operator=(const EscapeCancels&) = delete;

private:
    HttpSession* session_;
};

// Writes the record from `local` when it changed, beside the old one and
// moved over it, after the files it lists reached the disk: a run ended in the
// middle of the write never leaves a torn record. Once a run completed, the
// pending list goes after it. A record that cannot be written fails the run.
bool closeRecord(const std::string& recordText, const update::Manifest& local, const std::wstring& marker,
                 PendingList& pending, Outcome outcome, std::string& error) {
    const std::string newText = update::write(local);
    unsigned long code = 0;
    if (newText != recordText && !replaceFile(marker, newText, &code)) {
        const std::wstring folder = marker.substr(0, marker.rfind(L'\\') + 1);
        error = diskFull(code) ? spaceSentence(newText.size(), freeSpace(folder)) : unwritableRecord();
        return false;
    }
    if (outcome == Outcome::done && !pending.remove()) {
        error = unwritableRecord();
        return false;
    }
    return true;
}

}  // namespace

void play(Row row, bool console) {
    const std::string v = row.version.text;
    const std::wstring folder = versionFolder(v);
    // Every file operation takes the long form: a manifest path of 200
    // characters in a data folder of any length goes beyond MAX_PATH.
    const std::wstring files = extendedPath(folder);
    const std::wstring marker = files + widen(update::recordName);
    const std::string base = baseUrl();
    // An unfinished folder never starts, online or offline.
    const bool startable = row.installed && !unfinishedIn(files);

    update::Manifest local;
    if (!update::parse(readFile(marker), local)) local = update::Manifest();

    std::string error, shownError;
    Run run;
    run.version = v;
    run.console = console;
    noteActivity("partie de " + v + " en cours");

    // One session for the manifest and every file: its connections stay
    // alive from one request to the next. Escape cancels it from the start,
    // and each retry says so in the status line.
    HttpSession session(startup.stallWindow, startup.retryPause);
    update::Manifest server;
    session.watchRetries([&](const RetryNotice& n) { showStatus(retryText(n, base, server)); });
    const EscapeCancels escape(session);
    setStatus(L"Vérification de " + widen(v) + L"...", -1.0f);

    const Served served = serverManifest(row, session, base, server, run, error, shownError);
    Outcome outcome = Outcome::untouched;
    PendingList pending(files);
    bool recorded = true;
    if (served == Served::manifest && !session.cancelled()) {
        outcome = updateFolder(v, files, base, session, server, true, local, marker, pending, run, error);
        // Nothing changed the folder when it is untouched: its record stays.
        if (outcome != Outcome::untouched && outcome != Outcome::refused)
            recorded = closeRecord(readFile(marker), local, marker, pending, outcome, error);
    }

    // Nothing starts after a cancel.
    if (session.cancelled()) {
        cancelled(v, folder, run);
        return;
    }
    // What is installed was checked when it was installed, and whoever can
    // serve a bad manifest can as well cut the network: a complete installed
    // version starts as offline.
    if (served == Served::refused) {
        if (startable) {
            run.offline = run.manifestProblem + run.advice;
            launch(v, folder, run);
        } else {
            fail(v, folder, run, run.manifestProblem);
        }
        return;
    }
    if (served == Served::none) {
        if (startable)
            launch(v, folder, run);
        else
            fail(v, folder, run, error, shownError);
        return;
    }
    // A folder that an update changed and then could not complete mixes two
    // versions: only one that nothing changed starts as it is.
    if (recorded && (outcome == Outcome::done ||
                     (outcome == Outcome::untouched && startable &&
                      GetFileAttributesW((files + widen(update::gameFileName)).c_str()) != INVALID_FILE_ATTRIBUTES))) {
        if (outcome != Outcome::done) run.unfinished = error;
        launch(v, folder, run);
        return;
    }
    fail(v, folder, run, error);
}

}  // namespace launcher
