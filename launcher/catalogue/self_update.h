// The installed launcher replacing itself when the server announces another
// digest for it.
#pragma once

namespace launcher {

// Called by the catalogue loader's thread, only when `selfPath` is the
// installed copy. Fetches "launcher.txt"; when it announces 64 lowercase hex
// digits other than the running file's digest, downloads the new launcher to
// installedExe() + ".new" (at most update::launcherLimit bytes), checks its digest, moves
// the running file to ".old" and the new one into place, starts it in `home`
// and posts the close request. True only then. A launcher holding keys also
// needs "launcher.txt" signed, with a launcher version in its signature not
// older than the running file's version resource. Every failure is silent, puts
// the running file back in place, leaves no ".new" file and returns false.
bool selfUpdate();

}  // namespace launcher
