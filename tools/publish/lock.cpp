/*
 * Holds a system lock on a file of the server folder for as long as a ServerLock object lives.
 * take() opens the file, then tries the lock without blocking, ten times a second at most, until
 * it succeeds, fails for another reason or runs out of time. The open handle or descriptor carries
 * the lock from there to the destructor, so the object must outlive the work it protects.
 */
#include "tools/publish/lock.h"

#include <chrono>
#include <iostream>
#include <system_error>
#include <thread>

#include "tools/publish/layout.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace publish {

namespace {

// Tries once: true when the lock is now held; `busy` tells whether another
// run holds it (otherwise the lock file could not be used at all).
#ifdef _WIN32
bool tryLock(void* handle, bool& busy) {
    // The zeroed offset and the length of 1 lock the first byte, which may lie past the end of an
    // empty file.
    OVERLAPPED at = {};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
        return true;
    busy = GetLastError() == ERROR_LOCK_VIOLATION;
    return false;
}
#else
bool tryLock(int fd, bool& busy) {
    // The zeroed start and length cover the whole file, however it grows, and so the byte that the
    // Windows branch locks. Such a lock belongs to the process: closing any descriptor of this
    // file in the process drops it.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &whole) == 0) return true;
    // POSIX allows either error for a lock held elsewhere.
    busy = errno == EACCES || errno == EAGAIN;
    return false;
}
#endif

}  // namespace

ServerLock::~ServerLock() {
#ifdef _WIN32
    if (handle_) CloseHandle(handle_);
#else
    if (fd_ >= 0) close(fd_);
#endif
}

bool ServerLock::take(const fs::path& server, unsigned waitSeconds, std::string& error) {
    const fs::path file = placeOf(server, lockPath);
    std::error_code ec;
    // The result is not looked at: the folder usually exists already, and if it cannot be made,
    // opening the file below fails and reports it.
    fs::create_directory(ownFolderOf(server), ec);
#ifdef _WIN32
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "impossible d'ouvrir le verrou " + file.u8string() + " (erreur " +
                std::to_string(GetLastError()) + ")";
        return false;
    }
    handle_ = h;
    auto attempt = [&](bool& busy) { return tryLock(handle_, busy); };
#else
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error = "impossible d'ouvrir le verrou " + file.u8string() + " : " +
                std::generic_category().message(errno);
        return false;
    }
    auto attempt = [&](bool& busy) { return tryLock(fd_, busy); };
#endif
    // The first try comes before the deadline is compared, so a wait of 0 still tries once. The
    // steady clock keeps a change of the system's time from altering the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    bool said = false;
    for (;;) {
        bool busy = false;
        if (attempt(busy)) return true;
        if (!busy) {
            error = "impossible de verrouiller " + file.u8string();
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            error = "une autre publication travaille encore sur " + server.u8string() +
                    " après " + std::to_string(waitSeconds) +
                    " s d'attente : rien n'a été changé, relancez la commande quand elle aura fini";
            break;
        }
        if (!said) {
            std::cerr << "sylvaran-publish : une autre publication travaille sur "
                      << server.u8string() << ", attente (au plus " << waitSeconds << " s)..."
                      << std::endl;
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
#ifdef _WIN32
    // Gives the object back its empty state, so that the destructor does not close the handle a
    // second time.
    CloseHandle(handle_);
    handle_ = nullptr;
#else
    close(fd_);
    fd_ = -1;
#endif
    return false;
}

}  // namespace publish
