// What a server folder holds, read once by the commands that judge it as a
// whole: the versions list, every manifest of "versions/" (listed or not) and
// the publisher's record of when contents stopped being used. Called from the
// main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "update/manifest.h"
#include "update/version.h"

namespace publish {

struct StoredManifest {
    bool readable = false;  // false: present but not a manifest the launcher reads
    update::Manifest manifest;
    std::filesystem::file_time_type written;
};

// When each content stopped being named by the manifest of a listed version,
// and when each version left the list while its manifest stayed (unpublish),
// in seconds since 1970 (UTC). Kept in ".sylvaran-publish/unused.txt", one
// line "content DIGEST SECONDS" or "version TEXT SECONDS" per entry.
struct UsageRecord {
    std::map<std::string, std::int64_t> contents;
    std::map<std::string, std::int64_t> versions;
};

struct ServerState {
    bool listed = false;  // "versions.txt" exists
    std::vector<update::Version> list;
    std::map<std::string, StoredManifest> manifests;  // by version text
    UsageRecord record;
};

std::filesystem::path recordOf(const std::filesystem::path& server);

// Reads the list (absent: empty), every "versions/V.txt" and the record. False,
// with a French sentence, when the list or the record cannot be read; an
// unreadable manifest is only marked so.
bool readServer(const std::filesystem::path& server, ServerState& state, std::string& error);

// The digests named by the manifests of the versions in `list`.
std::set<std::string> contentsUsedBy(const ServerState& state,
                                     const std::vector<update::Version>& list);

// True when `list` names `version` (by its text).
bool lists(const std::vector<update::Version>& list, const std::string& version);

// The record's text, and the record after the listed manifests changed from
// naming `before` to naming `after` at `now`: contents no longer named get
// `now` (unless already recorded), contents named again lose their entry.
std::string recordText(const UsageRecord& record);
void noteUse(UsageRecord& record, const std::set<std::string>& before,
             const std::set<std::string>& after, std::int64_t now);

// Seconds since 1970, UTC.
std::int64_t secondsNow();

}  // namespace publish
