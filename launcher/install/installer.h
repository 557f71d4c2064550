// Placing one file of a game version: its content is downloaded under its
// digest into a temporary file beside the target, checked for size and SHA-256
// on the way, flushed to the disk, and moved over the old file in one
// replacing move.
#pragma once

#include <functional>
#include <string>

#include "launcher/transfer/fetch_failure.h"
#include "launcher/install/delta.h"
#include "update/manifest.h"

namespace launcher {

class HttpSession;

// A temporary file of at least this many bytes is kept when its transfer
// stops short (cut for good, stopped, cancelled, or the launcher killed), with
// the digest it is for beside it, so that the next run asks only for the rest.
constexpr unsigned long long resumeMinimum = 1 << 20;

// True when no folder of `path` below `folder` is a link (a junction or a
// symbolic link, which would lead writes and deletions elsewhere); otherwise
// `error` names the first one. `folder` ends with a backslash. Any thread.
bool linkFree(const std::wstring& folder, const std::string& path, std::string& error);

// Fetches base + "files/" + file.sha256 into folder + path ('/' turned into
// '\') + "~" (a name no manifest path can take), creating the path's folders
// inside `folder`, then replaces the target with it. Paths are taken in the
// "\\?\" form, so any manifest path fits. `progress` is told the length of
// every piece received, before the piece is written. Worker thread; blocks for
// the whole transfer. True when the target holds exactly the content the entry
// gives, on the disk. On false, `error` holds the French sentence (also when a
// folder of the path is a link, or a folder stands at the target), the
// temporary file is gone and the target is as it was before the call.
bool install(const std::string& base, const std::wstring& folder, const std::string& path,
             const update::File& file, const std::function<void(unsigned long long)>& progress,
             std::string& error);

// The bytes that a temporary file kept by an earlier run holds for this
// content (0 when there is none): its transfer asks only for the rest. Any
// thread.
unsigned long long keptFor(const std::wstring& folder, const std::string& path, const update::File& file);

// The caller's part in one placement on a shared session.
struct Placement {
    // A file of another installed version that may hold the same content.
    std::wstring copyFrom;
    // Told every piece received or copied; returns false to stop.
    std::function<bool(unsigned long long)> progress;
    // Called once the content is checked and on the disk, just before the
    // replacing move; returns false to stop (the target then stays as it was,
    // and the failure says that the record cannot be written).
    std::function<bool()> beforeMove;
    // Set on failure when a write found the disk full.
    bool diskFull = false;
    // Set on failure when the transfer itself failed (`error` is then its
    // sentence, as the log gives it).
    FetchError transfer;
    // For a big content: older copies to patch it from (launcher/install/
    // delta.h), where the bytes taken from the disk are told, and what became
    // of the patch.
    Patching patch;
};

// The same on the caller's session, which many threads may share. First, when
// `copyFrom` names a file of the entry's size, it is copied into the
// temporary file while hashed, and used when the digest matches; otherwise
// the content is fetched. A transient failure of the transfer (cut, reset,
// time-out, stall, 5xx, or a body without a length or a range that ends short
// of the entry's size) is retried as the session says, asking only for the
// bytes still missing; a 206 that starts before the asked byte is used from
// there, one that cannot follow them drops the kept bytes and fetches the
// whole. A temporary file of resumeMinimum bytes or more is gathered beside
// its digest (the temporary name + "~"): a later call for the same digest
// hashes what it holds and asks for the rest (a server answering with the
// whole body starts it again), one for another digest starts afresh; when
// the resumed file's digest then fails, it is fetched again whole, once. A
// target held by another program is tried again for about a second and a half
// ("ferme d'abord le jeu" only while the version's game runs). On false the
// temporary file is gone, unless it was kept for a resume.
bool install(HttpSession& session, const std::string& base, const std::wstring& folder,
             const std::string& path, const update::File& file, Placement& placement, std::string& error);
// With older copies in placement.patch, a big content is first built from
// them and the ranges they lack, after what a kept temporary file holds; a
// patch that cannot be made, or whose result has another digest, is dropped
// and the content fetched whole, once (a cancel keeps what was written).

}  // namespace launcher
