#include "tools/publish/launcher_exe.h"

#include <fstream>
#include <iterator>

#include "update/signature.h"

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
                " n'a pas de ressource de version : un lanceur signé doit en avoir une, les "
                "lanceurs installés refusent une version plus ancienne que la leur";
        return false;
    }
    version = update::launcherVersionText(v);
    return true;
}

bool carriesKey(const fs::path& file, const Signer& signer, std::string& error) {
    std::string bytes;
    if (!readAllBytes(file, bytes)) {
        error = "impossible de lire " + file.u8string();
        return false;
    }
    if (bytes.find(update::toHex(signer.key.point)) != std::string::npos) return true;
    error = file.u8string() + " n'a pas été compilé avec la clé publique " + signer.id +
            " (réglage SYLVARAN_PUBLIC_KEYS) : les lanceurs qui se mettraient à jour ne "
            "vérifieraient plus rien, ou refuseraient ce dossier";
    return false;
}

}  // namespace publish
