// Placing one file of a game version: its content is downloaded under its
// digest into a ".part" file beside the target, checked for size and SHA-256
// on the way, and moved over the old file in one replacing move.
#pragma once

#include <functional>
#include <string>

#include "update/manifest.h"

namespace launcher {

// Fetches base + "files/" + file.sha256 into folder + path ('/' turned into
// '\') + ".part", creating the path's folders inside `folder`, then replaces
// the target with it. `progress` is told the length of every piece received,
// before the piece is written. Worker thread; blocks for the whole transfer.
// True when the target holds exactly the content the entry gives. On false,
// `error` holds the French sentence, the ".part" file is gone and the target
// is as it was before the call.
bool install(const std::string& base, const std::wstring& folder, const std::string& path,
             const update::File& file, const std::function<void(unsigned long long)>& progress,
             std::string& error);

}  // namespace launcher
