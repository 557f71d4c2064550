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

// The digest a kept temporary file is for, written beside it. Its name ends
// with '~' too: no manifest path can take it.
std::wstring tagFor(const std::wstring& temporary) { return temporary + L"~"; }

bool emptyFile(HANDLE file) {
    LARGE_INTEGER zero = {};
    return SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Feeds every byte the file holds to `hash`, leaving the file's pointer at
// its end. False on a read failure.
bool hashHeld(HANDLE file, Sha256& hash, unsigned long long& held) {
    std::vector<char> buffer(pieceSize);
    held = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer.data(), pieceSize, &got, nullptr)) return false;
        if (got == 0) return true;
        hash.add(buffer.data(), got);
        held += got;
    }
}

// Copies `source` into `out` while hashing, when it holds exactly `size`
// bytes. False when it cannot be read, has another size, or a write fails.
bool copyInto(const std::wstring& source, unsigned long long size, HANDLE out, Sha256& hash,
              const std::function<bool(unsigned long long)>& progress) {
    FileHandle in(CreateFileW(source.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER length = {};
    if (!in.valid() || !GetFileSizeEx(in.get(), &length) ||
        static_cast<unsigned long long>(length.QuadPart) != size)
        return false;
    std::vector<char> buffer(pieceSize);
    unsigned long long copied = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), pieceSize, &got, nullptr)) return false;
        if (got == 0) return copied == size;
        copied += got;
        if (copied > size || !progress(got)) return false;
        hash.add(buffer.data(), got);
        DWORD written = 0;
        if (!WriteFile(out, buffer.data(), got, &written, nullptr) || written != got) return false;
    }
}

}  // namespace

bool install(const std::string& base, const std::wstring& folder, const std::string& path,
             const update::File& file, const std::function<void(unsigned long long)>& progress,
             std::string& error) {
    HttpSession session(defaultStallWindow, defaultRetryPause, 0);  // one attempt, as it always was
    FetchError transfer;
    return install(session, base, folder, path, file, std::wstring(),
                   [&progress](unsigned long long n) {
                       progress(n);
                       return true;
                   },
                   error, transfer);
}

bool install(HttpSession& session, const std::string& base, const std::wstring& folder,
             const std::string& path, const update::File& file, const std::wstring& copyFrom,
             const std::function<bool(unsigned long long)>& progress, std::string& error,
             FetchError& transfer) {
    const std::wstring longFolder = extendedPath(folder);
    const std::wstring target = localPath(longFolder, path);
    // Ends with '~', which no manifest path holds: never another game file.
    const std::wstring temporary = temporaryFor(target);
    const std::wstring tag = tagFor(temporary);
    if (update::namesDevice(path)) {
        error = "impossible d'écrire " + path;
        return false;
    }
    if (!linkFree(longFolder, path, error)) return false;

    // Only the folders inside the version folder; the version folder itself
    // is made by the caller.
    for (std::size_t i = longFolder.size(); i < target.size(); ++i)
        if (target[i] == L'\\') CreateDirectoryW(target.substr(0, i).c_str(), nullptr);
    // A folder is never replaced by a file: the move would fail after the
    // whole download.
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
        error = "impossible d'écrire " + path;
        return false;
    }

    // A temporary file kept for this very digest is taken up where it ended;
    // any other is started afresh.
    const bool resumable = file.size >= resumeMinimum;
    const bool kept = resumable && readFile(tag) == file.sha256;
    FileHandle out(CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               kept ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        error = "impossible d'écrire " + path;
        return false;
    }
    auto hash = std::make_unique<Sha256>();
    unsigned long long received = 0;
    if (kept && (!hashHeld(out.get(), *hash, received) || received > file.size)) {
        hash = std::make_unique<Sha256>();
        received = 0;
        emptyFile(out.get());
    }
    const auto discard = [&] {
        out.close();
        DeleteFileW(temporary.c_str());
        DeleteFileW(tag.c_str());
    };
    // Back to an empty temporary file and a fresh hash; false (with the
    // sentence, the temporary file gone) when the file cannot be emptied.
    const auto startOver = [&] {
        hash = std::make_unique<Sha256>();
        received = 0;
        if (emptyFile(out.get())) return true;
        error = "impossible d'écrire " + path;
        discard();
        return false;
    };

    // The same content placed elsewhere on this disk is copied, not fetched.
    bool fetched = false;
    std::string digest;
    if (!copyFrom.empty() && received == 0) {
        fetched = copyInto(copyFrom, file.size, out.get(), *hash, progress);
        if (fetched) {
            received = file.size;
            digest = hash->hex();
            fetched = digest == file.sha256;
        }
        if (!fetched) {
            digest.clear();
            if (!startOver()) return false;
        }
    }
    if (!fetched && resumable && !kept && !replaceFile(tag, file.sha256)) {
        error = "impossible d'écrire " + path;
        discard();
        return false;
    }

    bool tooLong = false;
    Retries retries(session);
    while (!fetched) {
        // A small file is fetched again whole; a big one asks for the rest.
        if (!resumable && received > 0 && !startOver()) return false;
        if (kept && received > 0 && received == file.size) {  // all there: the digest tells
            fetched = true;
            break;
        }
        HttpOutcome outcome;
        FetchError failure;
        bool first = true;
        bool restarted = true;
        const bool whole = httpGet(
            session, base + update::contentPath(file.sha256), received,
            [&](char const* data, unsigned long long n) {
                // A server that answers a Range with the whole body sends it
                // all again: what the file held goes.
                if (first && received > 0 && !outcome.partial) {
                    first = false;
                    hash = std::make_unique<Sha256>();
                    received = 0;
                    restarted = emptyFile(out.get());
                    if (!restarted) return false;
                }
                first = false;
                received += n;
                if (!progress(n)) return false;
                hash->add(data, n);
                // More than the entry's size can never be the right content:
                // stop before it reaches the disk.
                if (received > file.size) {
                    tooLong = true;
                    return false;
                }
                DWORD written = 0;
                return WriteFile(out.get(), data, static_cast<DWORD>(n), &written, nullptr) &&
                       written == n;
            },
            outcome, failure);
        if (whole) {
            fetched = true;
            break;
        }
        if (!retries.next(failure, outcome)) {
            if (restarted) {
                transfer = failure;
                error = describe(failure);
            } else {
                error = "impossible d'écrire " + path;
            }
            // A big file stopped short keeps what it has for the next run; a
            // body that went past the size was wrong.
            if (resumable && !tooLong && received > 0 && restarted)
                out.close();
            else
                discard();
            return false;
        }
    }
    if (digest.empty()) digest = hash->hex();

    if (received != file.size || digest != file.sha256) {
        error = path + " est arrivé abîmé";
        discard();
        return false;
    }
    // The data reaches the disk before the move gives it the target's name:
    // after a power cut the record, which trusts any file of the right size,
    // never meets a file of zeros.
    const bool flushed = FlushFileBuffers(out.get());
    out.close();
    if (!flushed) {
        error = "impossible d'écrire " + path;
        discard();
        return false;
    }

    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
            error = "ferme d'abord le jeu (" + path + " est utilisé)";
        else
            error = "impossible de remplacer " + path;
        discard();
        return false;
    }
    DeleteFileW(tag.c_str());
    return true;
}

}  // namespace launcher
