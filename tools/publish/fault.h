// A fault that verify finds in a server folder: a stable kind word for
// scripts (--json), the file it concerns and the French sentence shown. The
// kinds: unreadable, missing, malformed, duplicate-version, not-plain-version,
// bad-date, not-listed, bad-path, case-clash, size-conflict, not-utf8,
// too-large, wrong-size, wrong-digest, no-version-resource, bad-key,
// unchecked, expired, unknown-key, signature-mismatch, no-launcher-version,
// launcher-version. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "tools/publish/json.h"

namespace publish {

struct Fault {
    std::string kind;      // one of the words above
    std::string path;      // '/' separated, relative to the server folder; empty: none
    std::string sentence;  // what the text output prints
};

using Faults = std::vector<Fault>;

// Adds the fault whose sentence is `path` + " : " + `detail`.
void addFault(Faults& faults, const std::string& kind, const std::string& path,
              const std::string& detail);

// The faults as a JSON array of {"kind", "path", "message"} objects.
JsonArray faultsJson(const Faults& faults);

}  // namespace publish
