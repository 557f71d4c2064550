/*
 * Replaces files so that readers see the old or the new one whole, and journals each change so it
 * can be undone. New bytes go to a ".tmp" file beside the target, are flushed, and are then
 * renamed over it. writeFile does all of this in one call; copied contents go through
 * copyToTemporary, flushTemporary and moveInPlace, in that order, so that many files can be
 * flushed together. The journal is the caller's Changes, which undo walks backwards. leftoversIn
 * lists the temporary files still lying in a server folder.
 */
#include "tools/publish/store.h"

#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "tools/publish/chunk_indexes.h"
#include "tools/publish/hash.h"
#include "tools/publish/layout.h"
#include "tools/publish/wording.h"
#include "update/protocol.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

// A new file written in pieces and flushed to the disk before it is closed:
// what a replacing move then names is on the disk. The file is closed on
// every way out; `finish` tells whether every byte reached the disk.
class OutputFile {
public:
    // Both systems empty a leftover file of the same name, so an interrupted run does not block
    // the next. A failure is not thrown: `ok_` stays false, and write, close and finish then
    // return false.
    explicit OutputFile(const fs::path& file) {
#ifdef _WIN32
        handle_ = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        ok_ = handle_ != INVALID_HANDLE_VALUE;
#else
        fd_ = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok_ = fd_ >= 0;
#endif
    }
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool opened() const { return ok_; }

    bool write(const char* data, std::size_t n) {
        // Either system may take fewer bytes than offered, so the rest is offered again until
        // nothing remains.
        while (ok_ && n > 0) {
#ifdef _WIN32
            // WriteFile counts in 32 bits, so a piece is capped at 1 GiB; 3 GiB take at least
            // three rounds.
            const DWORD piece = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
            DWORD written = 0;
            ok_ = WriteFile(handle_, data, piece, &written, nullptr) && written > 0;
#else
            const ssize_t written = ::write(fd_, data, n);
            // A signal came before any byte was written: try again with `data` and `n` unchanged.
            if (written < 0 && errno == EINTR) continue;
            // Zero bytes written counts as a failure too, or the loop could turn forever.
            ok_ = written > 0;
#endif
            if (ok_) {
                data += written;
                n -= static_cast<std::size_t>(written);
            }
        }
        return ok_;
    }

    // Closes without flushing: flushFile can flush it later. On Linux the
    // disk starts writing it now, while the next files are hashed and copied.
    bool close() {
        bool closed = true;
#ifdef __linux__
        // This only starts the writing and promises nothing about the result, so the later
        // flushFile is still needed.
        if (fd_ >= 0 && ok_) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
#else
        if (fd_ >= 0) closed = ::close(fd_) == 0;
        // Forgetting the descriptor makes a second close harmless, as the destructor calls close
        // again after an explicit one.
        fd_ = -1;
#endif
        return closed && ok_;
    }

    bool finish() {
#ifdef _WIN32
        ok_ = ok_ && FlushFileBuffers(handle_);
#else
        // The flush needs the descriptor still open, so it comes before close; after an earlier
        // failure it is skipped.
        ok_ = ok_ && fsync(fd_) == 0;
#endif
        return close();
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    // Once an operation fails this stays false, so one test at the end covers the whole series of
    // writes.
    bool ok_ = false;
};

// Puts a written, closed file on the disk. Flushing files one after the other
// once all are written costs about one flush of the disk for all of them,
// where writing and flushing each in turn costs one each.
bool flushFile(const fs::path& file) {
#ifdef _WIN32
    // FlushFileBuffers needs a handle opened for writing, though nothing is written here; fsync
    // below is content with a read-only descriptor.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(h) != 0;
    return CloseHandle(h) && ok;
#else
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    // Closing comes first in the expression so that the descriptor is released even when fsync
    // failed.
    return ::close(fd) == 0 && ok;
#endif
}

// One rename that replaces an existing target: readers see either file whole.
bool replaceFile(const fs::path& from, const fs::path& to, std::string& error) {
#ifdef _WIN32
    // Write-through makes the call return only once the move is on the disk; elsewhere flushFolder
    // has that role.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = "impossible de remplacer " + to.u8string() + " (erreur " +
            std::to_string(GetLastError()) + ")";
    return false;
#else
    std::error_code ec;
    // The temporary sits in the target's own folder, since a rename cannot cross file systems.
    fs::rename(from, to, ec);
    if (!ec) return true;
    error = "impossible de remplacer " + to.u8string() + " : " + ec.message();
    return false;
#endif
}

// Removes a temporary file of ours; whatever else holds that name stays.
void removeTemporary(const fs::path& temporary) {
    std::error_code ec;
    // symlink_status does not follow links, so a link or a folder under the temporary name is left
    // alone.
    if (fs::is_regular_file(fs::symlink_status(temporary, ec))) fs::remove(temporary, ec);
}

bool writeTemporary(const fs::path& temporary, const std::string& bytes, std::string& error) {
    OutputFile out(temporary);
    if (out.write(bytes.data(), bytes.size()) && out.finish()) return true;
    error = "impossible d'écrire " + temporary.u8string();
    return false;
}

bool putInPlace(const fs::path& target, const std::string& bytes, std::string& error) {
    const fs::path temporary = temporaryFor(target);
    // The rename runs only after every byte was flushed. If either step fails, the target still
    // has its old content and only the temporary is removed.
    if (writeTemporary(temporary, bytes, error) && replaceFile(temporary, target, error))
        return true;
    removeTemporary(temporary);
    return false;
}

bool readAll(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    bytes.clear();
    char piece[65536];
    while (in) {
        // The last read usually falls short and sets both eof and fail, yet gcount still tells
        // what arrived: 70000 bytes come as 65536 and then 4464. A file that did not open never
        // enters the loop and has no eof, so the result is false.
        in.read(piece, sizeof piece);
        bytes.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    return !in.bad() && in.eof();
}

// Journals the state of `target` before it is replaced.
bool remember(const fs::path& target, Changes& changes, std::string& error, bool forGood = false) {
    std::error_code ec;
    // Links are not followed: a link at `target` counts as existing but not regular, and is
    // refused below rather than replaced.
    const fs::file_status status = fs::symlink_status(target, ec);
    Changes::Saved saved;
    saved.file = target;
    if (fs::is_regular_file(status) && forGood) {
        // The old bytes are not read into memory, and undo leaves such an entry as it is.
        saved.existed = saved.kept = true;
    } else if (fs::is_regular_file(status)) {
        if (!readAll(target, saved.bytes)) {
            error = "impossible de lire " + target.u8string();
            return false;
        }
        saved.existed = true;
    } else if (fs::exists(status)) {
        error = target.u8string() + " existe déjà et n'est pas un fichier";
        return false;
    }
    // With nothing at `target`, `existed` stays false and undo will delete the new file. Callers
    // whose replacement then fails drop this entry with pop_back, so it must be the last one.
    changes.files.push_back(std::move(saved));
    return true;
}

bool isRegular(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec));
}

}  // namespace

fs::path temporaryFor(const fs::path& target) {
    fs::path t = target;
    // Appended rather than swapped for the extension, so "1.4.txt" and "1.4.md" get different
    // temporaries.
    t += ".tmp";
    return t;
}

void undo(const Changes& changes) {
    std::error_code ec;
    std::string ignored;
    // Newest first, so a file written twice ends at its oldest state: A replaced by B, then by C,
    // is put back to B and then to A. Files go before folders, which must be empty to be removed.
    // One failure does not stop the rest.
    for (auto it = changes.files.rbegin(); it != changes.files.rend(); ++it) {
        if (it->kept) continue;
        if (it->existed)
            putInPlace(it->file, it->bytes, ignored);
        else
            fs::remove(it->file, ec);
    }
    // Only empty folders go: remove refuses the others.
    for (auto it = changes.folders.rbegin(); it != changes.folders.rend(); ++it)
        fs::remove(*it, ec);
}

bool readText(const fs::path& file, std::uint64_t limit, std::string& text, bool& exists,
              std::string& error) {
    text.clear();
    std::error_code ec;
    // Unlike the writing functions, this follows links.
    const fs::file_status status = fs::status(file, ec);
    exists = fs::exists(status);
    // Absent is a success with empty text; callers that care look at `exists`.
    if (!exists) return true;
    if (!fs::is_regular_file(status)) {
        error = file.u8string() + " n'est pas un fichier";
        return false;
    }
    const std::uint64_t size = fs::file_size(file, ec);
    // Checked before reading so that an oversized file is not loaded; the size is tested again
    // afterwards because the file may have grown meanwhile.
    if (!ec && size > limit) {
        error = file.u8string() + " fait " + bytesText(size) + ", plus que les " +
                bytesText(limit) + " que lit le lanceur";
        return false;
    }
    if (ec || !readAll(file, text) || text.size() > limit) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    return true;
}

bool makeFolder(const fs::path& folder, Changes& changes, std::string& error) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Climbs to the nearest ancestor that exists, collecting the deepest first. For "s/a/b" with
    // only "s" present it gathers "s/a/b" then "s/a", and the next loop creates them in reverse.
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
        missing.push_back(p);
        // The parent of a root is the root itself, so without this test the climb would never end.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // create_directory also returns false, without an error, when the folder appeared
        // meanwhile. Refusing that case keeps the journal to folders made here, the only ones undo
        // may remove.
        if (!fs::create_directory(*it, ec) || ec) {
            error = "impossible de créer le dossier " + it->u8string();
            return false;
        }
        // Noted one by one, so a failure further down still lets undo remove those already made.
        changes.folders.push_back(*it);
    }
    if (!fs::is_directory(folder, ec)) {
        error = folder.u8string() + " n'est pas un dossier";
        return false;
    }
    return true;
}

bool writeFile(const fs::path& target, const std::string& bytes, Changes& changes,
               std::string& error) {
    if (!remember(target, changes, error)) return false;
    if (putInPlace(target, bytes, error)) return true;
    // The target was not changed, so its entry must go, or undo would restore or delete a file
    // this call never replaced.
    changes.files.pop_back();
    return false;
}

bool copyToTemporary(const fs::path& source, const fs::path& target, const std::string& digest,
                     std::uint64_t size, const std::function<void(std::uint64_t)>& progress,
                     std::string& error) {
    const fs::path temporary = temporaryFor(target);
    std::string copied;
    std::uint64_t copiedSize = 0;
    bool ok;
    {
        // The inner block closes the file before removeTemporary below, since Windows does not
        // delete a file that this handle holds open without sharing.
        OutputFile out(temporary);
        if (!out.opened()) {
            error = "impossible d'écrire " + temporary.u8string();
            ok = false;
        } else {
            // The source is hashed in the same pass that writes it, so the digest describes the
            // bytes copied and not those of an earlier reading.
            ok = hashFile(source, [&](const char* data, std::size_t n) { return out.write(data, n); },
                          progress, copied, copiedSize, error);
            // Closed but not flushed: flushTemporary must run before moveInPlace, or the rename
            // could name data not yet on the disk.
            if (ok && !out.close()) {
                error = "impossible d'écrire " + temporary.u8string();
                ok = false;
            }
        }
    }
    // `digest` and `size` are what the caller expects; a mismatch in either discards the copy
    // before it can be moved into place.
    if (ok && (copied != digest || copiedSize != size)) {
        error = source.u8string() + " a changé pendant la publication";
        ok = false;
    }
    if (!ok) removeTemporary(temporary);
    return ok;
}

bool flushTemporary(const fs::path& target, std::string& error) {
    const fs::path temporary = temporaryFor(target);
    if (flushFile(temporary)) return true;
    error = "impossible d'écrire sur le disque " + temporary.u8string();
    return false;
}

bool moveInPlace(const fs::path& target, Changes& changes, std::string& error, bool forGood) {
    // Journalled before the move, while the old file can still be read.
    if (!remember(target, changes, error, forGood)) return false;
    if (replaceFile(temporaryFor(target), target, error)) return true;
    changes.files.pop_back();
    return false;
}

void removeTemporaryOf(const fs::path& target) { removeTemporary(temporaryFor(target)); }

void flushFolder(const fs::path& folder) {
#ifndef _WIN32
    // On Linux a rename survives a power cut only once the folder holding the name is flushed too.
    // Failures are ignored.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
#else
    (void)folder;
#endif
}

std::vector<std::string> leftoversIn(const fs::path& server) {
    std::vector<std::string> found;
    // Each file a command writes, and its signature.
    for (const char* file : {update::versionsListPath, update::serverFilePath,
                             update::launcherTextPath, update::launcherFilePath, recordPath})
        for (const std::string& name : {std::string(file), std::string(file) + ".sig"})
            if (isRegular(temporaryFor(placeOf(server, name)))) found.push_back(name + ".tmp");
    // `ours` is a plain function pointer, so the tests passed in cannot capture anything. A folder
    // that cannot be opened yields no names.
    const auto scan = [&](const fs::path& folder, const std::string& prefix,
                          bool (*ours)(const std::string&)) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().u8string();
            if (ours(name) && fs::is_regular_file(it->symlink_status(ec)))
                found.push_back(prefix + name);
        }
    };
    // "V.txt.tmp" and "V.md.tmp" for a version text V, and those of their
    // signatures.
    scan(manifestsOf(server), std::string(update::manifestsFolder) + "/", [](const std::string& name) {
        update::Version v;
        for (const char* end : {".txt.tmp", ".md.tmp", ".txt.sig.tmp", ".md.sig.tmp"}) {
            const std::string e = end;
            // Strictly longer, so a bare ".txt.tmp" is no match. "1.4.txt.sig.tmp" ends in
            // ".txt.sig.tmp" and leaves "1.4" to be checked as a version.
            if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0 &&
                update::parseVersion(name.substr(0, name.size() - e.size()), v))
                return true;
        }
        return false;
    });
    // "DIGEST.tmp", and "DIGEST.chunks.tmp" of a chunk index.
    scan(contentsOf(server), update::contentPath(""), [](const std::string& name) {
        std::string digest;
        const bool indexCopy = name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
                               isIndexName(name.substr(0, name.size() - 4), digest);
        // A name that is a digest alone is a finished content, not a leftover, so it is taken out
        // of what isContentName accepts.
        return (isContentName(name) && !update::isDigest(name)) || indexCopy;
    });
    return found;
}

}  // namespace publish
