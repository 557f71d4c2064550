#include "tools/publish/launcher_exe.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "tools/publish/layout.h"
#include "update/launcher_version.h"
#include "update/public_key.h"
#include "update/version_resource.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

bool readAllBytes(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

bool launcherVersionOf(const fs::path& file, std::string& version, std::string& error) {
    std::string bytes;
    update::LauncherVersion v;
    if (!readAllBytes(file, bytes)) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    if (!update::launcherVersionIn(bytes, v)) {
        error = file.u8string() +
                " n'a pas de ressource de version : les lanceurs installés ne pourraient pas le "
                "comparer au leur (FILEVERSION de resources/launcher.rc)";
        return false;
    }
    version = update::launcherVersionText(v);
    return true;
}

std::string versionOfLauncher(const fs::path& file) {
    std::string version, error;
    return launcherVersionOf(file, version, error) ? version : std::string();
}

bool newerThanPublished(const fs::path& server, const fs::path& file, const std::string& version,
                        std::string& error) {
    const fs::path published = launcherFileOf(server);
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(published, ec))) return true;
    const std::string old = versionOfLauncher(published);
    update::LauncherVersion a, b;
    if (old.empty() || !update::parseLauncherVersion(version, a) ||
        !update::parseLauncherVersion(old, b) || update::olderThan(b, a))
        return true;
    error = file.u8string() + " est en version " + version +
            ", qui n'est pas plus récente que celle du lanceur publié (" + old +
            ") : les lanceurs installés ne se mettraient pas à jour ; relevez FILEVERSION dans "
            "resources/launcher.rc";
    return false;
}

bool carriesKey(const fs::path& file, const Signer& signer, std::string& error) {
    std::string bytes;
    if (!readAllBytes(file, bytes)) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    if (bytes.find(update::publicKeyText(signer.key.point)) != std::string::npos) return true;
    error = file.u8string() + " n'a pas été compilé avec la clé publique " + signer.id +
            " (réglage SYLVARAN_PUBLIC_KEYS) : les lanceurs qui se mettraient à jour ne "
            "vérifieraient plus rien, ou refuseraient ce dossier";
    return false;
}

}  // namespace publish
