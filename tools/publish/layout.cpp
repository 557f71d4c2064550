#include "tools/publish/layout.h"

#include "update/protocol.h"

namespace fs = std::filesystem;

namespace publish {

fs::path placeOf(const fs::path& server, const std::string& relative) {
    return server / fs::u8path(relative).make_preferred();
}


fs::path versionsListOf(const fs::path& server) { return placeOf(server, update::versionsListPath); }
fs::path serverFileOf(const fs::path& server) { return placeOf(server, update::serverFilePath); }
fs::path launcherTextOf(const fs::path& server) { return placeOf(server, update::launcherTextPath); }
fs::path launcherFileOf(const fs::path& server) { return placeOf(server, update::launcherFilePath); }
fs::path contentsOf(const fs::path& server) { return placeOf(server, update::contentsFolder); }
fs::path manifestsOf(const fs::path& server) { return placeOf(server, update::manifestsFolder); }

const char ownFolder[] = ".sylvaran-publish";
const char lockPath[] = ".sylvaran-publish/lock";
const char recordPath[] = ".sylvaran-publish/unused.txt";
fs::path ownFolderOf(const fs::path& server) { return placeOf(server, ownFolder); }

fs::path manifestOf(const fs::path& server, const std::string& version) {
    return placeOf(server, update::manifestPath(version));
}

fs::path notesOf(const fs::path& server, const std::string& version) {
    return placeOf(server, update::notesPath(version));
}

bool isContentName(const std::string& name) {
    return update::isDigest(name) || (name.size() == 68 && update::isDigest(name.substr(0, 64)) &&
                                      name.compare(64, 4, ".tmp") == 0);
}

}  // namespace publish
