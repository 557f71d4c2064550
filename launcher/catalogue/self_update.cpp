#include "launcher/catalogue/self_update.h"

#include <windows.h>

#include <string>

#include "launcher/core/about.h"
#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/last_run.h"
#include "launcher/core/launcher_lock.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/process.h"
#include "launcher/core/settings.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"
#include "launcher/trust/keys.h"
#include "launcher/trust/signed_file.h"
#include "update/protocol.h"
#include "update/launcher_version.h"
#include "update/signature.h"
#include "update/version_resource.h"

namespace launcher {

namespace {

// Downloads the launcher into `file` while hashing it, flushes it to the disk,
// then closes the file. False on any failure of the transfer, the writes or
// the flush, or when the file grows past the limit, with the sentence in
// `error`.
bool download(HttpSession& session, const std::string& url, KernelHandle& file, std::string& digest,
              std::string& error) {
    FetchError failure;
    Sha256 hash;
    unsigned long long count = 0;
    HttpOutcome outcome;
    const bool ok = httpGet(
        session, url, 0,
        [&](char const* data, unsigned long long n) {
            hash.add(data, n);
            count += n;
            if (count > update::launcherLimit) return false;
            DWORD written = 0;
            return WriteFile(file.get(), data, static_cast<DWORD>(n), &written, nullptr) &&
                   written == n;
        },
        outcome, failure);
    if (!ok) error = describe(failure);
    // On the disk before it takes the launcher's name: a power cut never
    // leaves a launcher of zeros.
    const bool flushed = ok && FlushFileBuffers(file.get());
    if (ok && !flushed) error = "le nouveau lanceur ne s'écrit pas sur le disque";
    file.close();
    if (flushed) digest = hash.hex();
    return flushed;
}

// With keys, the version that "launcher.txt"'s signature announces must not
// be older than the running launcher's (one without a version resource
// compares as the oldest).
bool notOlder(const update::Signature& signature) {
    update::LauncherVersion announced, current;
    if (!update::parseLauncherVersion(signature.launcher, announced)) return false;
    return !runningLauncherVersion(current) || !update::olderThan(announced, current);
}

// The version the new launcher announces: the one its signature carries, else
// the one in the version resource of the file received.
std::string announcedVersion(const update::Signature& signature, const std::wstring& received) {
    if (!signature.launcher.empty()) return signature.launcher;
    update::LauncherVersion v;
    return update::launcherVersionIn(readFile(received), v) ? update::launcherVersionText(v)
                                                            : "de version inconnue";
}

// Puts the downloaded launcher `fresh` in the running one's place (the running
// one becomes `old`) and starts it. Empty on success; otherwise the log's
// reason, with the running launcher back in its place.
std::string swapInAndStart(const std::wstring& fresh, const std::wstring& old) {
    const std::wstring& selfPath = startup.selfPath;
    // A read-only ".old" cannot be replaced on Windows, and the running file
    // becomes the next ".old", which must be deletable.
    clearReadOnly(old);
    clearReadOnly(selfPath);
    if (!MoveFileExW(selfPath.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD code = GetLastError();
        DeleteFileW(fresh.c_str());
        return "échec, impossible de déplacer " + loggedPath(selfPath) + " (erreur " + std::to_string(code) + ")";
    }
    if (!MoveFileExW(fresh.c_str(), selfPath.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD code = GetLastError();
        restoreSelf(old);
        DeleteFileW(fresh.c_str());
        return "échec, nouveau lanceur non mis en place (erreur " + std::to_string(code) + "), ancien remis";
    }
    // The new launcher must find the mutex free, or it would show this window
    // and end; nor may it find this run's marker: this run ends here, it did
    // not fail.
    const bool held = releaseLauncher();
    const bool marked = endRun();
    if (!startProcess(selfPath, startup.home, 0, std::wstring())) {
        const DWORD code = GetLastError();
        restoreSelf(old);
        if (held) claimLauncher(launcherMutexName());
        if (marked) beginRun();
        return "échec, nouveau lanceur non démarré (erreur " + std::to_string(code) + "), ancien remis";
    }
    return std::string();
}

}  // namespace

bool selfUpdate() {
    HttpSession session(startup.stallWindow, startup.retryPause, 0);
    return selfUpdate(session);
}

bool selfUpdate(HttpSession& session) {
    const std::string base = baseUrl();
    std::string text, error;
    FetchError failure;
    // Silent for the player; the log says why nothing happened.
    const auto refuse = [](const std::string& why) {
        logEvent("mise à jour du lanceur : " + why);
        return false;
    };
    update::Signature signature;
    bool whole = false;
    const Trust verdict = fetchSigned(session, base, update::launcherTextPath, update::textLimit, text,
                                      failure, whole, &signature);
    if (verdict != Trust::accepted)
        return refuse("non vérifiée, " + (verdict == Trust::unreachable ? describe(failure)
                                                                       : refusalOf(verdict, update::launcherTextPath)));
    const std::string expected = update::launcherDigestIn(text);
    if (expected.empty()) return refuse("non vérifiée, " + base + update::launcherTextPath + " illisible");

    {
        const std::string running = readFile(startup.selfPath);
        Sha256 hash;
        hash.add(running.data(), running.size());
        if (hash.hex() == expected) return refuse("lanceur à jour (" + expected + ")");
        if (!publicKeys.empty() && !notOlder(signature))
            return refuse("refusée, le lanceur annoncé (" +
                          (signature.launcher.empty() ? std::string("sans version") : signature.launcher) +
                          ") est plus ancien que celui-ci (" + launcherVersion() + ")");
    }

    setStatus(L"Mise à jour du lanceur...", -1.0f);

    const std::wstring fresh = installedExe() + L".new";
    const std::wstring old = installedExe() + L".old";
    KernelHandle file(CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return refuse("échec, impossible d'écrire " + loggedPath(fresh));
    std::string received;
    if (!download(session, base + update::launcherFilePath, file, received, error) || received != expected) {
        DeleteFileW(fresh.c_str());
        return refuse("échec, " + (error.empty() ? "le lanceur reçu (" + received + ") n'est pas " + expected
                                                 : error));
    }
    const std::string version = announcedVersion(signature, fresh);
    const std::string failed = swapInAndStart(fresh, old);
    if (!failed.empty()) return refuse(failed);
    logEvent("mise à jour du lanceur : lanceur " + version + " (" + expected + ") démarré");
    PostMessageW(startup.window, closeMessage, 0, 0);
    return true;
}

bool restoreSelf(const std::wstring& old) {
    const std::wstring& selfPath = startup.selfPath;
    if (MoveFileExW(old.c_str(), selfPath.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    if (GetFileAttributesW(selfPath.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    return CopyFileW(old.c_str(), selfPath.c_str(), TRUE) != FALSE;
}

void removeOldCopy() {
    const std::wstring old = installedExe() + L".old";
    clearReadOnly(old);
    DeleteFileW(old.c_str());
}

}  // namespace launcher
