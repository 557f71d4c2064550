#include "launcher/catalogue/self_update.h"

#include <windows.h>

#include <string>

#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/install/process.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"

namespace launcher {

namespace {

constexpr unsigned long long sizeLimit = 0x3FFFFFF;  // one byte short of 64 MiB

// The first 64 characters of "launcher.txt" when they are a usable digest.
bool announcedDigest(const std::string& text, std::string& digest) {
    if (text.size() < 64) return false;
    for (std::size_t i = 0; i < 64; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    digest = text.substr(0, 64);
    return true;
}

// Downloads the launcher into `file` while hashing it, flushes it to the disk,
// then closes the file. False on any failure of the transfer, the writes or
// the flush, or when the file grows past the limit.
bool download(const std::string& url, FileHandle& file, std::string& digest) {
    Sha256 hash;
    unsigned long long count = 0;
    std::string error;
    const bool ok = httpGet(
        url,
        [&](char const* data, unsigned long long n) {
            hash.add(data, n);
            count += n;
            if (count > sizeLimit) return false;
            DWORD written = 0;
            return WriteFile(file.get(), data, static_cast<DWORD>(n), &written, nullptr) &&
                   written == n;
        },
        error);
    // On the disk before it takes the launcher's name: a power cut never
    // leaves a launcher of zeros.
    const bool flushed = ok && FlushFileBuffers(file.get());
    file.close();
    if (flushed) digest = hash.hex();
    return flushed;
}

}  // namespace

bool selfUpdate() {
    const std::string base = baseUrl();
    std::string text, error;
    if (!httpText(base + "launcher.txt", text, error)) return false;
    std::string expected;
    if (!announcedDigest(text, expected)) return false;

    {
        const std::string running = readFile(selfPath);
        Sha256 hash;
        hash.add(running.data(), running.size());
        if (hash.hex() == expected) return false;
    }

    setStatus(L"Mise à jour du lanceur...", -1.0f);

    const std::wstring fresh = installedExe() + L".new";
    const std::wstring old = installedExe() + L".old";
    FileHandle file(CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    std::string received;
    if (!download(base + "sylvaran-launcher.exe", file, received) || received != expected) {
        DeleteFileW(fresh.c_str());
        return false;
    }
    if (!MoveFileExW(selfPath.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(fresh.c_str());
        return false;
    }
    if (!MoveFileExW(fresh.c_str(), selfPath.c_str(), MOVEFILE_REPLACE_EXISTING) ||
        !startProcess(selfPath, home, 0, std::wstring())) {
        MoveFileExW(old.c_str(), selfPath.c_str(), MOVEFILE_REPLACE_EXISTING);
        DeleteFileW(fresh.c_str());
        return false;
    }
    PostMessageW(window, closeMessage, 0, 0);
    return true;
}

}  // namespace launcher
