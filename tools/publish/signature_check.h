// The check of a folder's signatures, for verify and list. Called from the
// main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/publish/fault.h"

namespace publish {

// When the signature of one signed file expires.
struct SignatureExpiry {
    std::string path;      // the signed file, such as "versions.txt"
    std::int64_t expires;  // seconds since 1970, UTC
};

// The faults of the folder's signatures: with the keys of `publicKeys` (hex
// points separated by ';') and of the key file named by `keyFile` or
// SYLVARAN_SIGNING_KEY. An unsigned folder checked with no key has none.
// `listed` names the listed versions. `expiries` gets the expiry of every
// signature that reads, in the order of the signed files.
void checkSignatures(const std::filesystem::path& server, const std::string& publicKeys,
                     const std::string& keyFile, const std::vector<std::string>& listed,
                     Faults& faults, std::vector<SignatureExpiry>& expiries);

// The expiry of every signature of the listed versions' files and of the
// three files at the top that reads, checked against no key (for list).
std::vector<SignatureExpiry> signatureExpiries(const std::filesystem::path& server,
                                               const std::vector<std::string>& listed);

// "2027-01-29T09:05:26Z (dans 29 jours)", or "(expirée)", for the output.
std::string expiryWords(std::int64_t expires, std::int64_t now);

}  // namespace publish
