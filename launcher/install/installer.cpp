#include "launcher/install/installer.h"

#include <windows.h>

#include <memory>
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

std::string unwritable(const std::string& path) { return "impossible d'écrire " + path; }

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

// The temporary file of one download beside its target (the target's name +
// "~", which no manifest path holds: never another game file), the tag that
// tells which digest a kept file is for (one more "~"), and the running hash
// of what the file holds. Once opened, it discards itself (file and tag) when
// it goes, unless it was kept for the next run or committed.
class TemporaryDownload {
public:
    TemporaryDownload(const std::wstring& target, const update::File& file)
        : target_(target), temporary_(temporaryFor(target)), tag_(temporary_ + L"~"), file_(file),
          resumable_(file.size >= resumeMinimum), hash_(std::make_unique<Sha256>()) {}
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
        hash_ = std::make_unique<Sha256>();
        digest_.clear();
        held_ = 0;
        LARGE_INTEGER zero = {};
        return SetFilePointerEx(out_.get(), zero, nullptr, FILE_BEGIN) && SetEndOfFile(out_.get());
    }

    // Writes the tag of a big file, so that a transfer stopped short can be
    // taken up by the next run. True when there is nothing to write.
    bool tag() { return !resumable_ || resumed_ || replaceFile(tag_, file_.sha256); }

    // Hashes and writes n more bytes. False when the write fails.
    bool append(const char* data, unsigned long long n) {
        hash_->add(data, n);
        held_ += n;
        DWORD written = 0;
        return WriteFile(out_.get(), data, static_cast<DWORD>(n), &written, nullptr) && written == n;
    }

    // The digest of what the file holds; nothing may be appended after.
    const std::string& digest() {
        if (digest_.empty()) digest_ = hash_->hex();
        return digest_;
    }

    // Leaves the file and its tag for the next run.
    void keep() {
        out_.close();
        armed_ = false;
    }

    // Gives the target the file when it holds exactly the entry's content:
    // flushed to the disk first, so that after a power cut the record, which
    // trusts any file of the right size, never meets a file of zeros; then
    // moved over the target in one replacing move. On false, `error` says why
    // (and the file goes with the owner).
    bool commit(const std::string& path, std::string& error) {
        if (held_ != file_.size || digest() != file_.sha256) {
            error = path + " est arrivé abîmé";
            return false;
        }
        const bool flushed = FlushFileBuffers(out_.get());
        out_.close();
        if (!flushed) {
            error = unwritable(path);
            return false;
        }
        if (!MoveFileExW(temporary_.c_str(), target_.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            const DWORD code = GetLastError();
            if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
                error = "ferme d'abord le jeu (" + path + " est utilisé)";
            else
                error = "impossible de remplacer " + path;
            return false;
        }
        armed_ = false;
        DeleteFileW(tag_.c_str());
        return true;
    }

private:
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
    std::unique_ptr<Sha256> hash_;
    std::string digest_;
    unsigned long long held_ = 0;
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
    bool whole = false;      // every byte arrived and was written
    bool transient = false;  // another attempt may do better
    bool tooLong = false;    // the body went past the entry's size: never the right content
    std::string failure;
};

// One request for what the temporary file still lacks.
Attempt fetchOnce(HttpSession& session, const std::string& url, TemporaryDownload& temp,
                  const Progress& progress, const std::string& path) {
    Attempt attempt;
    HttpOutcome outcome;
    bool first = true;
    bool writable = true;
    attempt.whole = httpGet(
        session, url, temp.held(),
        [&](char const* data, unsigned long long n) {
            // A server that answers a Range with the whole body sends it all
            // again: what the file held goes.
            if (first && temp.held() > 0 && !outcome.partial && !(writable = temp.startOver()))
                return false;
            first = false;
            if (!progress(n)) return false;
            // More than the entry's size can never be the right content:
            // stop before it reaches the disk.
            if (temp.held() + n > temp.entry().size) {
                attempt.tooLong = true;
                return false;
            }
            return temp.append(data, n);
        },
        outcome, attempt.failure);
    attempt.transient = outcome.transient;
    if (!writable) attempt.failure = unwritable(path);
    return attempt;
}

// Fetches the rest of the content, retrying a transient failure as the
// session says. On false, a big file stopped short is kept for the next run
// (unless its body was wrong), and `error` holds the last attempt's sentence.
bool fetchWithRetries(HttpSession& session, const std::string& url, TemporaryDownload& temp,
                      const Progress& progress, const std::string& path, std::string& error) {
    for (int retry = 1;; ++retry) {
        // A small file is fetched again whole; a big one asks for the rest.
        if (!temp.resumable() && temp.held() > 0 && !temp.startOver()) {
            error = unwritable(path);
            return false;
        }
        // All there from an earlier run: the digest tells.
        if (temp.resumed() && temp.held() > 0 && temp.held() == temp.entry().size) return true;
        const Attempt attempt = fetchOnce(session, url, temp, progress, path);
        if (attempt.whole) return true;
        if (!attempt.transient || !session.pauseBeforeRetry(retry)) {
            error = attempt.failure;
            if (temp.resumable() && !attempt.tooLong && temp.held() > 0) temp.keep();
            return false;
        }
    }
}

}  // namespace

bool install(const std::string& base, const std::wstring& folder, const std::string& path,
             const update::File& file, const std::function<void(unsigned long long)>& progress,
             std::string& error) {
    HttpSession session(60000, 1000, 0);  // one attempt, as it always was
    return install(session, base, folder, path, file, std::wstring(),
                   [&progress](unsigned long long n) {
                       progress(n);
                       return true;
                   },
                   error);
}

bool install(HttpSession& session, const std::string& base, const std::wstring& folder,
             const std::string& path, const update::File& file, const std::wstring& copyFrom,
             const std::function<bool(unsigned long long)>& progress, std::string& error) {
    const std::wstring longFolder = extendedPath(folder);
    const std::wstring target = localPath(longFolder, path);
    if (!checkTarget(longFolder, path, target, error)) return false;

    TemporaryDownload temp(target, file);
    if (!temp.open()) {
        error = unwritable(path);
        return false;
    }
    bool failed = false;
    const bool copied = !copyFrom.empty() && temp.held() == 0 &&
                        copyFromDisk(copyFrom, temp, progress, path, failed, error);
    if (failed) return false;
    if (!copied) {
        if (!temp.tag()) {
            error = unwritable(path);
            return false;
        }
        if (!fetchWithRetries(session, base + update::contentPath(file.sha256), temp, progress, path, error))
            return false;
    }
    return temp.commit(path, error);
}

}  // namespace launcher
