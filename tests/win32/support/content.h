// Game content for the installer tests: reproducible bytes, their manifest
// entry, and the leftover temporary files of a folder.
#pragma once

#include <string>
#include <vector>

#include "update/manifest.h"

namespace testenv {

// n bytes of reproducible noise; another seed gives other bytes.
std::string noise(std::size_t n, unsigned seed);

// The manifest entry of `content`: its SHA-256 (computed independently) and size.
update::File entryOf(const std::string& content);

// Every file below `folder` (ends with a backslash), at any depth, as full
// paths.
std::vector<std::wstring> filesBelow(const std::wstring& folder);

// Every partly downloaded file below `folder` (ends with a backslash): the
// installer's temporary files, whose names end with '~'.
std::vector<std::wstring> partFiles(const std::wstring& folder);

}  // namespace testenv
