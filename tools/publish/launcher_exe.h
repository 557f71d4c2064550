// What the publisher reads in a launcher executable before it publishes it:
// its version resource and the public keys it was built with. Called from the
// main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "tools/publish/signer.h"

namespace publish {

// The version resource of the launcher file, as "a.b.c.d"; false with a
// French sentence when it has none or cannot be read.
bool launcherVersionOf(const std::filesystem::path& file, std::string& version,
                       std::string& error);

// The version of the launcher file as "a.b.c.d"; empty when it has no version
// resource or cannot be read.
std::string versionOfLauncher(const std::filesystem::path& file);

// True when `version`, that of the launcher `file`, is newer than the version
// of the launcher published in `server` (or none is published, or the
// published one has no version resource). False with a French sentence
// naming both versions otherwise: installed launchers would never update to it.
bool newerThanPublished(const std::filesystem::path& server, const std::filesystem::path& file,
                        const std::string& version, std::string& error);

// True when the launcher file was built with `signer`'s public key (the
// resource PUBLIC_KEYS holds the build's keys as hexadecimal lines): a
// launcher without it would, once players update to it, check nothing or
// refuse the whole tree. False with a French sentence otherwise.
bool carriesKey(const std::filesystem::path& file, const Signer& signer, std::string& error);

}  // namespace publish
