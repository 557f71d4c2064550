#include "launcher/install/installer.h"

#include <windows.h>
#include <tlhelp32.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/paths.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"
#include "update/device_names.h"
#include "update/protocol.h"

namespace launcher {

bool linkFree(const std::wstring& folder, const std::string& path, std::string& error) {
    const std::wstring local = localPath(folder, path);
    for (std::size_t i = folder.size(); i < local.size(); ++i) {
        if (local[i] != L'\\') continue;
        const DWORD attributes = GetFileAttributesW(local.substr(0, i).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // nothing deeper exists
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            error = "le dossier " + path.substr(0, i - folder.size()) + " est un lien, qui n'est pas suivi";
            return false;
        }
    }
    return true;
}

namespace {

constexpr DWORD pieceSize = 65536;

constexpr int moveAttempts = 6;
constexpr DWORD movePause = 300;  // milliseconds between two tries of the replacing move

std::string unwritable(const std::string& path) { return "impossible d'écrire " + path; }

// True when sylva.exe or sylva.console.exe of the version folder `folder` runs:
// then the game is what holds its files.
bool gameRunsFrom(const std::wstring& folder) {
    // Process images are named in the ordinary form.
    std::wstring plain = folder;
    if (plain.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        plain = L"\\\\" + plain.substr(8);
    else if (plain.compare(0, 4, L"\\\\?\\") == 0)
        plain = plain.substr(4);
    const std::wstring games[] = {plain + L"sylva.exe", plain + L"sylva.console.exe"};
    const KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return false;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    std::vector<wchar_t> image(32768);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        const KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        DWORD size = static_cast<DWORD>(image.size());
        if (!process.valid() || !QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) continue;
        for (const std::wstring& game : games)
            if (CompareStringOrdinal(image.data(), static_cast<int>(size), game.c_str(),
                                     static_cast<int>(game.size()), TRUE) == CSTR_EQUAL)
                return true;
    }
    return false;
}

// The target can take the file: its path names no device, no folder on its
// way is a link, its folders inside the version folder exist (the version
// folder itself is made by the caller), and no folder stands where the file
// goes, which the move would fail to replace after the whole download.
bool checkTarget(const std::wstring& longFolder, const std::string& path, const std::wstring& target,
                 std::string& error) {
    if (update::namesDevice(path)) {
        error = unwritable(path);
        return false;
    }
    if (!linkFree(longFolder, path, error)) return false;
    for (std::size_t i = longFolder.size(); i < target.size(); ++i)
        if (target[i] == L'\\') CreateDirectoryW(target.substr(0, i).c_str(), nullptr);
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
        error = unwritable(path);
        return false;
    }
    return true;
}

// Flushes a file being written on a thread of its own each time flushStep
// more bytes were written, so that the flush before the move finds only the
// last bytes still to write out, while the writes (which wait for the hash)
// go on where the system lets a write and a flush of one handle overlap, as
// Wine does (Windows may hold the write until the flush ends). The thread
// starts with the first step (a small file costs none); stop(), or the object
// going, joins it. It never closes the file.
class FlushBehind {
public:
    explicit FlushBehind(HANDLE file) : file_(file) {}
    ~FlushBehind() { stop(); }
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;

    // n more bytes were written. The caller's thread.
    void wrote(unsigned long long n) {
        written_ += n;
        if (written_ - asked_ < flushStep) return;
        asked_ = written_;
        {
            std::lock_guard<std::mutex> hold(lock_);
            due_ = true;
        }
        changed_.notify_all();
        if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
    }

    // Ends the flushing (one under way finishes). ERROR_SUCCESS, or the error
    // of a flush that failed: the system may tell it only once, so the final
    // flush cannot be trusted to tell it again.
    DWORD stop() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return failure_;
    }

private:
    static constexpr unsigned long long flushStep = 64ull << 20;

    void work() {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock_);
                changed_.wait(hold, [&] { return stop_ || due_; });
                if (stop_) return;
                due_ = false;
            }
            if (!FlushFileBuffers(file_) && failure_ == ERROR_SUCCESS) failure_ = GetLastError();
        }
    }

    const HANDLE file_;
    unsigned long long written_ = 0, asked_ = 0;  // the caller's
    std::mutex lock_;
    std::condition_variable changed_;
    bool due_ = false, stop_ = false;
    DWORD failure_ = ERROR_SUCCESS;  // the thread's until joined
    std::thread thread_;
};

// The temporary file of one download beside its target (the target's name +
// "~", which no manifest path holds: never another game file), the tag that
// tells which digest a kept file is for (one more "~"), and the running hash
// of what the file holds. Once opened, it discards itself (file and tag) when
// it goes, unless it was kept for the next run or committed.
class TemporaryDownload {
public:
    TemporaryDownload(const std::wstring& target, const update::File& file)
        : target_(target), temporary_(temporaryFor(target)), tag_(temporary_ + L"~"), file_(file),
          resumable_(file.size >= resumeMinimum), hash_(std::make_unique<HashBehind>()) {}
    ~TemporaryDownload() {
        if (armed_) discard();
    }
    TemporaryDownload(const TemporaryDownload&) = delete;
    TemporaryDownload& operator=(const TemporaryDownload&) = delete;

    // A file kept for this very digest is taken up where it ended, its bytes
    // hashed (started afresh when they cannot be read or are too many); any
    // other is started afresh. False when the file cannot be opened: nothing
    // is discarded then.
    bool open() {
        resumed_ = resumable_ && readFile(tag_) == file_.sha256;
        out_ = KernelHandle(CreateFileW(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        resumed_ ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
        if (!out_.valid()) return false;
        flusher_ = std::make_unique<FlushBehind>(out_.get());
        armed_ = true;
        if (resumed_ && (!hashHeld() || held_ > file_.size)) startOver();
        return true;
    }

    bool resumable() const { return resumable_; }
    // Opened on bytes kept for this digest by an earlier run.
    bool resumed() const { return resumed_; }
    unsigned long long held() const { return held_; }
    const update::File& entry() const { return file_; }

    // Back to an empty file and a fresh hash. False when the file cannot be
    // emptied.
    bool startOver() {
        hash_ = std::make_unique<HashBehind>();
        digest_.clear();
        held_ = 0;
        LARGE_INTEGER zero = {};
        return SetFilePointerEx(out_.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(out_.get());
    }

    // Writes the tag of a big file, so that a transfer stopped short can be
    // taken up by the next run. True when there is nothing to write.
    bool tag() {
        unsigned long code = 0;
        if (!resumable_ || resumed_ || replaceFile(tag_, file_.sha256, &code)) return true;
        diskFull_ = launcher::diskFull(code);
        return false;
    }

    // Hashes and writes n more bytes. False when the write fails.
    bool append(const char* data, unsigned long long n) {
        hash_->add(data, n);
        held_ += n;
        DWORD written = 0;
        if (WriteFile(out_.get(), data, static_cast<DWORD>(n), &written, nullptr) && written == n) {
            flusher_->wrote(n);
            return true;
        }
        noteWriteError();
        return false;
    }

    // A write or the flush found the disk full.
    bool diskFull() const { return diskFull_; }

    // The digest of what the file holds; nothing may be appended after.
    const std::string& digest() {
        if (digest_.empty()) digest_ = hash_->hex();
        return digest_;
    }

    // Leaves the file and its tag for the next run.
    void keep() {
        flusher_->stop();
        out_.close();
        armed_ = false;
    }

    bool holdsEntry() { return held_ == file_.size && digest() == file_.sha256; }

    // Gives the target the file when it holds exactly the entry's content:
    // flushed to the disk first, so that after a power cut the record, which
    // trusts any file of the right size, never meets a file of zeros; then
    // `beforeMove` is asked, and the file moved over the target in one
    // replacing move. On false, `error` says why (and the file goes with the
    // owner).
    bool commit(const std::string& path, const std::wstring& folder, const std::function<bool()>& beforeMove,
                std::string& error) {
        if (!holdsEntry()) {
            error = path + " est arrivé abîmé";
            return false;
        }
        const DWORD behind = flusher_->stop();
        if (behind != ERROR_SUCCESS) SetLastError(behind);
        const bool flushed = behind == ERROR_SUCCESS && FlushFileBuffers(out_.get());
        if (!flushed) noteWriteError();
        out_.close();
        if (!flushed) {
            error = unwritable(path);
            return false;
        }
        if (beforeMove && !beforeMove()) {
            error = unwritable(update::recordName);
            return false;
        }
        const DWORD code = replaceTarget();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
            error = gameRunsFrom(folder) ? "ferme d'abord le jeu (" + path + " est utilisé)"
                                          : "impossible de remplacer " + path + " : un autre programme l'utilise";
            return false;
        }
        if (code != ERROR_SUCCESS) {
            error = "impossible de remplacer " + path;
            return false;
        }
        armed_ = false;
        DeleteFileW(tag_.c_str());
        return true;
    }

private:
    void noteWriteError() {
        if (launcher::diskFull(GetLastError())) diskFull_ = true;
    }

    // The replacing move, tried again for a second and a half while another
    // program (an antivirus scanner, an indexer) holds the target for a
    // moment. ERROR_SUCCESS, or the last move's error.
    DWORD replaceTarget() {
        for (int attempt = 1;; ++attempt) {
            if (MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return ERROR_SUCCESS;
            const DWORD code = GetLastError();
            if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == moveAttempts)
                return code;
            Sleep(movePause);
        }
    }

    // Feeds every byte the file holds to the hash, leaving the file's pointer
    // at its end. False on a read failure.
    bool hashHeld() {
        std::vector<char> buffer(pieceSize);
        held_ = 0;
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(out_.get(), buffer.data(), pieceSize, &got, nullptr)) return false;
            if (got == 0) return true;
            hash_->add(buffer.data(), got);
            held_ += got;
        }
    }

    void discard() {
        if (flusher_) flusher_->stop();
        out_.close();
        DeleteFileW(temporary_.c_str());
        DeleteFileW(tag_.c_str());
        armed_ = false;
    }

    const std::wstring target_, temporary_, tag_;
    const update::File file_;
    const bool resumable_;
    bool resumed_ = false;
    bool armed_ = false;
    KernelHandle out_;
    std::unique_ptr<FlushBehind> flusher_;  // of out_, stopped before it closes
    std::unique_ptr<HashBehind> hash_;  // beside the writes
    std::string digest_;
    unsigned long long held_ = 0;
    bool diskFull_ = false;
};

using Progress = std::function<bool(unsigned long long)>;

// Copies `source` into the empty temporary file, when it holds exactly the
// entry's size. False when it cannot be read, has another size, or a write
// fails.
bool copyInto(const std::wstring& source, TemporaryDownload& temp, const Progress& progress) {
    const unsigned long long size = temp.entry().size;
    KernelHandle in(CreateFileW(source.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER length = {};
    if (!in.valid() || !GetFileSizeEx(in.get(), &length) ||
        static_cast<unsigned long long>(length.QuadPart) != size)
        return false;
    std::vector<char> buffer(pieceSize);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), pieceSize, &got, nullptr)) return false;
        if (got == 0) return temp.held() == size;
        if (temp.held() + got > size || !progress(got)) return false;
        if (!temp.append(buffer.data(), got)) return false;
    }
}

// The same content placed elsewhere on this disk is copied, not fetched, and
// used when its digest matches. True when it was; otherwise the temporary file
// is empty again, or `failed` is set (with the sentence) when it cannot be.
bool copyFromDisk(const std::wstring& source, TemporaryDownload& temp, const Progress& progress,
                  const std::string& path, bool& failed, std::string& error) {
    if (copyInto(source, temp, progress) && temp.digest() == temp.entry().sha256) return true;
    if (!temp.startOver()) {
        error = unwritable(path);
        failed = true;
    }
    return false;
}

// How one request for the content ended.
struct Attempt {
    bool whole = false;      // the answer ended as the server meant it, every byte written
    bool transient = false;  // another attempt may do better
    bool tooLong = false;    // the body went past the entry's size: never the right content
    bool unusable = false;   // a 206 whose range cannot follow what the file holds
    bool shortAllowed = false;  // a body short of the entry's size is a cut (no length, or a range)
    bool writable = true;    // false: the temporary file could not be emptied
    FetchError failure;
    HttpOutcome outcome;
};

// One request for what the temporary file still lacks. A 206 may start
// before the asked byte (the bytes the file already holds are then skipped);
// one that starts after it, brings nothing new, or whose total is not the
// entry's size, is unusable.
Attempt fetchOnce(HttpSession& session, const std::string& url, TemporaryDownload& temp,
                  const Progress& progress) {
    Attempt attempt;
    HttpOutcome& outcome = attempt.outcome;
    bool first = true;
    unsigned long long skip = 0;
    const unsigned long long size = temp.entry().size;
    attempt.whole = httpGet(
        session, url, temp.held(),
        [&](char const* data, unsigned long long n) {
            if (first && temp.held() > 0) {
                if (!outcome.partial) {
                    // A server that answers a Range with the whole body sends
                    // it all again: what the file held goes.
                    if (!(attempt.writable = temp.startOver())) return false;
                } else if (outcome.rangeTotal != size || outcome.rangeFirst > temp.held() ||
                           outcome.rangeLast < temp.held() || outcome.rangeLast >= size) {
                    attempt.unusable = true;
                    return false;
                } else {
                    skip = temp.held() - outcome.rangeFirst;
                }
            }
            first = false;
            const unsigned long long skipped = skip < n ? skip : n;
            skip -= skipped;
            data += skipped;
            n -= skipped;
            if (n == 0) return true;
            if (!progress(n)) return false;
            // More than the entry's size can never be the right content:
            // stop before it reaches the disk.
            if (temp.held() + n > size) {
                attempt.tooLong = true;
                return false;
            }
            return temp.append(data, n);
        },
        outcome, attempt.failure);
    attempt.shortAllowed = !outcome.hasLength || outcome.partial;
    return attempt;
}

// Fetches the rest of the content, retrying a transient failure as the
// session says. The manifest gives the size: a body without a length, or a
// range, that ends short of it is a cut, retried like one. A 206 that cannot
// follow the kept bytes drops them and the whole file is asked for at once.
// On false, a big file stopped short is kept for the next run (unless its
// body was wrong), `error` holds the sentence and `transfer` the last
// attempt's failure, when the transfer is what failed.
bool fetchWithRetries(HttpSession& session, const std::string& url, TemporaryDownload& temp,
                      const Progress& progress, const std::string& path, std::string& error,
                      FetchError& transfer) {
    Retries retries(session);
    for (;;) {
        // A small file is fetched again whole; a big one asks for the rest.
        if (!temp.resumable() && temp.held() > 0 && !temp.startOver()) {
            error = unwritable(path);
            return false;
        }
        // All there from an earlier run: the digest tells.
        if (temp.resumed() && temp.held() > 0 && temp.held() == temp.entry().size) return true;
        Attempt attempt = fetchOnce(session, url, temp, progress);
        if (!attempt.writable) {
            error = unwritable(path);
            return false;
        }
        if (attempt.unusable) {
            if (!temp.startOver()) {
                error = unwritable(path);
                return false;
            }
            continue;
        }
        if (attempt.whole && (temp.held() == temp.entry().size || !attempt.shortAllowed)) return true;
        if (attempt.whole) {
            attempt.outcome.transient = true;
            attempt.failure = FetchError{FetchKind::cut, 0, 0, url};
        }
        if (!retries.next(attempt.failure, attempt.outcome)) {
            transfer = attempt.failure;
            error = describe(attempt.failure);
            if (temp.resumable() && !attempt.tooLong && temp.held() > 0) temp.keep();
            return false;
        }
    }
}

// Fetches the content; a file resumed from kept bytes whose digest then
// fails (bytes damaged, or zeros a power cut left) is fetched again whole,
// once.
bool fetchContent(HttpSession& session, const std::string& url, TemporaryDownload& temp,
                  const Progress& progress, const std::string& path, std::string& error, FetchError& transfer) {
    const bool fromKept = temp.held() > 0;
    if (!fetchWithRetries(session, url, temp, progress, path, error, transfer)) return false;
    if (!fromKept || temp.holdsEntry()) return true;
    if (!temp.startOver()) {
        error = unwritable(path);
        return false;
    }
    return fetchWithRetries(session, url, temp, progress, path, error, transfer);
}

// A patch may serve: a big content, older copies to take it from, and bytes
// still to write.
bool wantsPatch(const update::File& file, const Patching& patch, const TemporaryDownload& temp) {
    return !patch.sources.empty() && file.size >= update::chunkIndexThreshold && temp.held() < file.size;
}

// Builds the content from the older copies `patch` names, after what the
// temporary file holds. True when it then holds the entry's content.
bool patchInto(HttpSession& session, const std::string& base, Patching& patch, TemporaryDownload& temp,
               const Progress& progress) {
    patch.tried = true;
    const auto write = [&temp](char const* data, unsigned long long n) { return temp.append(data, n); };
    const auto told = [&](unsigned long long n, bool fromDisk) {
        return fromDisk && patch.reused ? patch.reused(n) : progress(n);
    };
    patch.built = patchFromLocal(session, base, temp.entry(), patch.sources, temp.held(), patch.connections,
                                 write, told, patch.report) &&
                  temp.holdsEntry();
    if (!patch.built && patch.report.why.empty())
        patch.report.why = "le fichier construit n'a pas l'empreinte du manifeste";
    return patch.built;
}

}  // namespace

unsigned long long keptFor(const std::wstring& folder, const std::string& path, const update::File& file) {
    if (file.size < resumeMinimum) return 0;
    const std::wstring temporary = temporaryFor(localPath(extendedPath(folder), path));
    if (readFile(temporary + L"~") != file.sha256) return 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(temporary.c_str(), GetFileExInfoStandard, &data)) return 0;
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size <= file.size ? size : 0;
}

bool install(const std::string& base, const std::wstring& folder, const std::string& path,
             const update::File& file, const std::function<void(unsigned long long)>& progress,
             std::string& error) {
    HttpSession session(defaultStallWindow, defaultRetryPause, 0);  // one attempt, as it always was
    Placement placement;
    placement.progress = [&progress](unsigned long long n) {
        progress(n);
        return true;
    };
    return install(session, base, folder, path, file, placement, error);
}

bool install(HttpSession& session, const std::string& base, const std::wstring& folder,
             const std::string& path, const update::File& file, Placement& placement, std::string& error) {
    const std::wstring longFolder = extendedPath(folder);
    const std::wstring target = localPath(longFolder, path);
    if (!checkTarget(longFolder, path, target, error)) return false;

    TemporaryDownload temp(target, file);
    if (!temp.open()) {
        error = unwritable(path);
        return false;
    }
    bool failed = false;
    const Progress& progress = placement.progress;
    const bool copied = !placement.copyFrom.empty() && temp.held() == 0 &&
                        copyFromDisk(placement.copyFrom, temp, placement.patch.reused ? placement.patch.reused : progress,
                                     path, failed, error);
    bool placed = !failed;
    if (placed && !copied) {
        placed = temp.tag();
        bool patched = false;
        if (placed && wantsPatch(file, placement.patch, temp)) {
            patched = patchInto(session, base, placement.patch, temp, progress);
            if (!patched && session.cancelled()) {
                placement.transfer = FetchError{FetchKind::cancelled, 0, 0, base + update::contentPath(file.sha256)};
                error = describe(placement.transfer);
                temp.keep();
                return false;
            }
            if (!patched && !temp.startOver()) placed = false;
        }
        placed = placed && (patched || fetchContent(session, base + update::contentPath(file.sha256), temp,
                                                    progress, path, error, placement.transfer));
        if (!placed && error.empty()) error = unwritable(path);
    }
    placed = placed && temp.commit(path, longFolder, placement.beforeMove, error);
    placement.diskFull = !placed && temp.diskFull();
    return placed;
}

}  // namespace launcher
