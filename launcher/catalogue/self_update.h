// The installed launcher replacing itself when the server announces another
// digest for it.
#pragma once

#include <string>

namespace launcher {

class HttpSession;

// Called by the catalogue loader's thread, only when `selfPath` is the
// installed copy. Fetches "launcher.txt"; when it announces 64 lowercase hex
// digits other than the running file's digest, downloads the new launcher to
// installedExe() + ".new" (at most update::launcherLimit bytes), checks its digest, moves
// the running file to ".old" and the new one into place, lets the per-user
// launcher mutex go, starts the new one in `home` and posts the close request.
// True only then. A launcher holding keys also needs "launcher.txt" signed, with
// a launcher version in its signature not older than the running file's version
// resource. Every failure is silent, puts the running file back in place
// (restoreSelf), leaves no ".new" file and returns false. Both fetches go
// through `session`, the catalogue worker's, so they share its connection.
bool selfUpdate(HttpSession& session);

// The same on a session of its own, with one attempt per request.
bool selfUpdate();

// After a failed self-update: moves `old` (the running file, moved aside) back
// to `selfPath`. When that move fails and nothing is left at `selfPath`, a copy
// of `old` takes its place, so that the shortcuts and the uninstall entry
// always find a launcher there. True when `selfPath` holds a file afterwards.
bool restoreSelf(const std::wstring& old);

// Deletes installedExe() + ".old", the copy that the last self-update replaced,
// read-only or not. Silent when it is missing or still in use.
void removeOldCopy();

}  // namespace launcher
