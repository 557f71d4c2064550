// verify: checks a whole server folder as the launcher would read it, and
// against every rule the publisher applies when it writes one. Called from the
// main thread.
#pragma once

#include <filesystem>
#include <string>

namespace publish {

// Checks that every list and manifest reads and follows the publisher's rules
// (plain version texts, real dates, paths Windows can hold), every content a
// listed manifest names exists with its size and digest, and the launcher
// file matches its digest and has a version resource. Prints one French line
// per fault on stdout and returns 1 when there is any; otherwise prints a
// summary (the launcher's version, each signature's expiry) and returns 0, or
// 3 when a signature expires within `warnDays` days (each one a warning on
// stderr). Changes nothing. The signatures are checked with `publicKeys` and
// `keyFile` (see checkSignatures).
int verifyServer(const std::filesystem::path& server, const std::string& publicKeys = std::string(),
                 const std::string& keyFile = std::string(), unsigned warnDays = 7);

}  // namespace publish
