// Placing one file of a game version: its content is downloaded under its
// digest into a temporary file beside the target, checked for size and SHA-256
// on the way, flushed to the disk, and moved over the old file in one
// replacing move.
#pragma once

#include <functional>
#include <string>

#include "update/manifest.h"

namespace launcher {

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

}  // namespace launcher
