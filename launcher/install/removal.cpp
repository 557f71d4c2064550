#include "launcher/install/removal.h"

#include <windows.h>

#include "launcher/core/files.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"

namespace launcher {

VersionRemoval removeVersion(const std::string& version) {
    const std::wstring folder = versionFolder(version);
    const std::wstring path = folder.substr(0, folder.size() - 1);
    deleteTree(path);
    VersionRemoval removal;
    removal.installed = installedIn(folder);
    removal.unfinished = unfinishedIn(folder);
    // A running game holds its files: the delete may take the record and leave
    // the rest. The version is then no longer installed, yet it is not gone
    // either, and the player must hear that it was not removed.
    removal.leftOver = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    logEvent("version " + version +
             (removal.gone() ? " désinstallée" : " : désinstallation incomplète, le jeu tient encore ses fichiers"));
    return removal;
}

}  // namespace launcher
