#include "update/protocol.h"

#include "update/numbers.h"
#include "update/version.h"

namespace update {

const char versionsListPath[] = "versions.txt";
const char serverFilePath[] = "server.txt";
const char launcherTextPath[] = "launcher.txt";
const char launcherFilePath[] = "sylvaran-launcher.exe";
const char contentsFolder[] = "files";
const char manifestsFolder[] = "versions";
const char recordName[] = "installed.txt";
const char gameFileName[] = "sylva.exe";
const char consoleGameFileName[] = "sylva.console.exe";

std::string manifestPath(const std::string& version) {
    return std::string(manifestsFolder) + "/" + version + ".txt";
}

std::string notesPath(const std::string& version) {
    return std::string(manifestsFolder) + "/" + version + ".md";
}

std::string contentPath(const std::string& digest) {
    return std::string(contentsFolder) + "/" + digest;
}

std::string chunkIndexPath(const std::string& digest) {
    return contentPath(digest) + ".chunks";
}

bool isDigest(std::string_view text) { return isLowerHex(text, 64); }

std::string serverVersionIn(const std::string& text) {
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (!s.empty() && s[0] == 'v') s.erase(0, 1);
    Version version;
    return parseVersion(s, version) ? s : std::string();
}

std::string launcherDigestIn(const std::string& text) {
    const std::string_view head = std::string_view(text).substr(0, 64);
    return isDigest(head) ? std::string(head) : std::string();
}

bool isRecordName(std::string_view path) {
    const std::string_view record = recordName;
    if (path.size() != record.size()) return false;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (lowerAscii(path[i]) != record[i]) return false;
    return true;
}

std::string lowered(std::string text) {
    for (char& c : text) c = lowerAscii(c);
    return text;
}

}  // namespace update
