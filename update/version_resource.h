// The file version in an executable's version resource, read from the
// executable's bytes (the publisher reads the launcher it publishes, the
// launcher the file it runs from) or from the resource's own bytes. Pure
// function over a byte string, any thread.
#pragma once

#include <string>

#include "update/launcher_version.h"

namespace update {

// The file version of the fixed block that follows the first
// "VS_VERSION_INFO" key found in `bytes` (a whole executable, or the
// resource itself). False when there is none.
bool launcherVersionIn(const std::string& bytes, LauncherVersion& out);

}  // namespace update
