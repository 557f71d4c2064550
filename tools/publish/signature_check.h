// The check of a folder's signatures, for verify. Called from the main
// thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace publish {

// The fault lines of the folder's signatures: with the keys of `publicKeys`
// (hex points separated by ';') and of the key file named by `keyFile` or
// SYLVARAN_SIGNING_KEY. An unsigned folder checked with no key has none.
// `listed` names the listed versions.
void checkSignatures(const std::filesystem::path& server, const std::string& publicKeys,
                     const std::string& keyFile, const std::vector<std::string>& listed,
                     std::vector<std::string>& faults);

}  // namespace publish
