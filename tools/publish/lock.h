// One writing command at a time on a server folder. The lock is the system's
// advisory lock on ".sylvaran-publish/lock" inside the folder (LockFileEx on
// Windows, fcntl on Linux, which see each other under Wine): the system drops
// it when the holder ends, even killed, so no stale lock ever stays. The file
// itself stays; removing it would let two runs lock two different files.
// Called from the main thread.
#pragma once

#include <filesystem>
#include <string>

namespace publish {

class ServerLock {
public:
    ServerLock() = default;
    ~ServerLock();
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

    // Takes the lock of `server`, an existing folder, waiting up to
    // `waitSeconds` while another run holds it (saying once on stderr that it
    // waits). On failure `error` holds a French sentence and nothing is held.
    bool take(const std::filesystem::path& server, unsigned waitSeconds, std::string& error);

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace publish
