#include "tools/publish/commands.h"

#include <cstdint>
#include <ctime>
#include <iostream>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include "tools/publish/hash.h"
#include "tools/publish/layout.h"
#include "tools/publish/progress.h"
#include "tools/publish/report.h"
#include "tools/publish/signatures.h"
#include "tools/publish/store.h"
#include "tools/publish/tree.h"
#include "update/manifest.h"
#include "update/protocol.h"
#include "update/version.h"

namespace fs = std::filesystem;

namespace publish {

namespace {

std::string today() {
    const std::time_t now = std::time(nullptr);
    char text[16] = {};
    const std::tm* local = std::localtime(&now);
    if (!local || std::strftime(text, sizeof text, "%Y-%m-%d", local) != 10) return std::string();
    return text;
}

// True when `inner` is `outer` or lies below it, once both are made absolute.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
    if (ec) return false;
    auto i = a.begin();
    for (const fs::path& part : b) {
        if (i == a.end() || *i != part) return false;
        ++i;
    }
    return true;
}

std::string badVersion(const std::string& text) {
    return "« " + text +
           " » n'est pas un numéro de version : il faut trois nombres de 1 à 4 chiffres "
           "séparés par des points, comme 1.4.12";
}

// Reads "versions.txt" (absent: an empty list). A list the launcher cannot
// read is never rewritten: the entries after its bad line would be lost.
bool readList(const fs::path& server, std::vector<update::Version>& list, bool& exists,
              std::string& error) {
    std::string text;
    if (!readText(versionsListOf(server), update::textLimit, text, exists, error)) return false;
    if (update::parseVersions(text, list)) return true;
    error = versionsListOf(server).u8string() +
            " est illisible pour le lanceur : corrigez-le avant de publier (verify montre la "
            "ligne fautive)";
    return false;
}

// Hashes every file of the build, reading each once; nothing is written.
bool hashBuild(const std::vector<BuildFile>& files, update::Manifest& manifest,
               std::string& error) {
    std::uint64_t total = 0;
    for (const BuildFile& f : files) total += f.size;
    Progress progress("Calcul des empreintes", files.size(), total);
    for (const BuildFile& f : files) {
        update::File entry;
        if (!hashFile(f.source, nullptr, [&](std::uint64_t n) { progress.addBytes(n); },
                      entry.sha256, entry.size, error))
            return false;
        progress.fileDone();
        manifest.files[f.path] = entry;
    }
    return true;
}

// Stores under "files/" every content of the manifest not stored yet, each
// once, checking on the way that the build file still has that content.
bool storeContents(const fs::path& server, const std::vector<BuildFile>& files,
                   const update::Manifest& manifest, Changes& changes, std::size_t& added,
                   std::string& error) {
    struct Missing {
        std::string digest;
        std::uint64_t size;
        fs::path source;
    };
    std::vector<Missing> missing;
    std::set<std::string> seen;
    std::uint64_t total = 0;
    for (const BuildFile& f : files) {
        const update::File& entry = manifest.files.at(f.path);
        if (!seen.insert(entry.sha256).second) continue;
        const fs::path target = contentsOf(server) / entry.sha256;
        std::error_code ec;
        // A content of the right size is trusted, as the launcher trusts it;
        // verify reads and hashes them all.
        if (fs::is_regular_file(fs::symlink_status(target, ec)) &&
            fs::file_size(target, ec) == entry.size && !ec)
            continue;
        missing.push_back(Missing{entry.sha256, entry.size, f.source});
        total += entry.size;
    }
    Progress progress("Copie des contenus", missing.size(), total);
    for (const Missing& m : missing) {
        if (!copyFile(m.source, contentsOf(server) / m.digest, m.digest, m.size,
                      [&](std::uint64_t n) { progress.addBytes(n); }, changes, error))
            return false;
        progress.fileDone();
    }
    added = missing.size();
    return true;
}

}  // namespace

int publishVersion(const VersionOptions& o) {
    update::Version version;
    if (!update::parseVersion(o.version, version)) return fail(badVersion(o.version));
    const std::string date = o.date.empty() ? today() : o.date;
    if (!isCalendarDate(date))
        return fail("« " + date + " » n'est pas une date réelle écrite AAAA-MM-JJ, comme 2024-05-17");
    update::Manifest manifest;
    if (!o.number.empty()) {
        if (o.number.size() > 9 || o.number.find_first_not_of("0123456789") != std::string::npos)
            return fail("le numéro de manifeste « " + o.number +
                        " » doit être un nombre de 0 à 999999999");
        manifest.version = static_cast<std::int32_t>(std::stol(o.number));
    }

    std::string error;
    std::string notes;
    bool exists = false;
    if (!o.notes.empty()) {
        if (!readText(o.notes, update::textLimit, notes, exists, error)) return fail(error);
        if (!exists) return fail("impossible de lire les notes " + o.notes.u8string());
        if (!isUtf8(notes))
            return fail("les notes " + o.notes.u8string() + " ne sont pas du texte UTF-8");
    }
    std::vector<update::Version> list;
    if (!readList(o.server, list, exists, error)) return fail(error);
    std::optional<Signer> signer;
    if (!prepareSigner(o.server, o.key, o.days, signer, error)) return fail(error);

    if (isWithin(o.server, o.build))
        return fail("le dossier serveur " + o.server.u8string() +
                    " est dans le dossier de build : il serait publié avec lui");
    std::vector<BuildFile> files;
    if (!listBuild(o.build, files, error)) return fail(error);
    if (files.empty()) return fail(o.build.u8string() + " ne contient aucun fichier");
    if (!hashBuild(files, manifest, error)) return fail(error);

    const std::string manifestText = update::write(manifest);
    update::Manifest reread;
    if (!update::parse(manifestText, reread) || !(reread == manifest))
        return fail("le manifeste écrit ne se relit pas à l'identique");
    if (manifestText.size() > update::textLimit)
        return fail("le manifeste ferait " + bytesText(manifestText.size()) +
                    ", plus que les " + bytesText(update::textLimit) + " que lit le lanceur");

    bool replaced = false;
    std::vector<update::Version> newList;
    for (update::Version& entry : list) {
        if (entry.text != version.text) {
            newList.push_back(entry);
        } else if (!replaced) {  // a repeated line of the same version goes
            entry.date = date;
            newList.push_back(entry);
            replaced = true;
        }
    }
    if (!replaced) {
        version.date = date;
        newList.push_back(version);
    }
    const std::string listText = publish::listText(newList);
    if (listText.size() > update::textLimit)
        return fail(std::string(update::versionsListPath) + " ferait " +
                    bytesText(listText.size()) + ", plus que les " + bytesText(update::textLimit) +
                    " que lit le lanceur");

    Changes changes;
    std::size_t added = 0;
    const bool ok = makeFolder(contentsOf(o.server), changes, error) &&
                    makeFolder(manifestsOf(o.server), changes, error) &&
                    storeContents(o.server, files, manifest, changes, added, error) &&
                    writeSigned(o.server, update::manifestPath(version.text), manifestText,
                                signer, "", changes, error) &&
                    (o.notes.empty() || writeSigned(o.server, update::notesPath(version.text),
                                                    notes, signer, "", changes, error)) &&
                    writeSigned(o.server, update::versionsListPath, listText, signer, "", changes, error);
    if (!ok) {
        undo(changes);
        return fail(error);
    }

    std::uint64_t total = 0;
    for (const auto& entry : manifest.files) total += entry.second.size;
    std::cout << "Version " << version.text << " du " << date
              << (replaced ? " publiée à nouveau : " : " publiée : ")
              << counted(files.size(), "fichier", "fichiers") << ", " << bytesText(total) << ", "
              << counted(added, "contenu nouveau", "contenus nouveaux") << "." << std::endl;
    bool game = false;  // Windows finds "Sylva.EXE" as well
    for (const auto& entry : manifest.files)
        game = game || update::lowered(entry.first) == "sylva.exe";
    if (!game)
        std::cerr << "sylvaran-publish : attention : le build n'a pas de sylva.exe à sa racine, "
                     "le lanceur ne pourra pas démarrer cette version"
                  << std::endl;
    return 0;
}

int setServerVersion(const fs::path& server, const std::string& text, const std::string& key,
                     const std::string& days) {
    update::Version version;
    if (!update::parseVersion(text, version)) return fail(badVersion(text));
    std::vector<update::Version> list;
    bool exists = false;
    std::string error;
    if (!readList(server, list, exists, error)) return fail(error);
    bool listed = false;
    for (const update::Version& entry : list) listed = listed || entry.text == text;
    if (!listed)
        return fail("la version " + text + " n'est pas dans " +
                    versionsListOf(server).u8string() +
                    " : publiez-la d'abord avec « sylvaran-publish version »");
    std::optional<Signer> signer;
    if (!prepareSigner(server, key, days, signer, error)) return fail(error);
    Changes changes;
    if (!writeSigned(server, update::serverFilePath, text + "\n", signer, "", changes, error)) {
        undo(changes);
        return fail(error);
    }
    std::cout << "Le serveur de jeu annonce maintenant la version " << text << "." << std::endl;
    return 0;
}

int publishLauncher(const fs::path& server, const fs::path& file, const std::string& key,
                    const std::string& days) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(file, ec)))
        return fail("impossible de lire " + file.u8string() + " : ce n'est pas un fichier");
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec) return fail("impossible de lire " + file.u8string());
    if (size == 0) return fail(file.u8string() + " est vide");
    if (size > update::launcherLimit)
        return fail(file.u8string() + " fait " + bytesText(size) +
                    " : le lanceur refuse un fichier de plus de " +
                    bytesText(update::launcherLimit));

    std::string digest, error, launcher;
    std::optional<Signer> signer;
    if (!prepareSigner(server, key, days, signer, error)) return fail(error);
    if (signer && (!launcherVersionOf(file, launcher, error) || !carriesKey(file, *signer, error)))
        return fail(error);
    std::uint64_t hashed = 0;
    {
        Progress progress("Calcul de l'empreinte", 1, size);
        if (!hashFile(file, nullptr, [&](std::uint64_t n) { progress.addBytes(n); }, digest,
                      hashed, error))
            return fail(error);
    }
    if (hashed > update::launcherLimit)
        return fail(file.u8string() + " a changé pendant la publication");

    // The file first: a launcher that reads the old digest meanwhile finds the
    // new file does not match it, drops it and tries again at its next start.
    Changes changes;
    const bool ok = makeFolder(server, changes, error) &&
                    copyFile(file, launcherFileOf(server), digest, hashed, nullptr, changes,
                             error) &&
                    writeSigned(server, update::launcherTextPath, digest + "\n", signer, launcher, changes,
                                error);
    if (!ok) {
        undo(changes);
        return fail(error);
    }
    std::cout << "Lanceur publié : " << bytesText(hashed) << ", empreinte " << digest << "."
              << std::endl;
    return 0;
}

int cleanServer(const fs::path& server) {
    std::error_code ec;
    if (!fs::is_directory(server, ec)) return fail(server.u8string() + " n'est pas un dossier");
    std::string text, error;
    bool exists = false;
    std::vector<update::Version> list;
    if (!readText(versionsListOf(server), update::textLimit, text, exists, error))
        return fail(error);
    if (!exists)
        return fail(server.u8string() + " n'a pas de " + update::versionsListPath +
                    " : ce n'est pas un dossier serveur");
    if (!update::parseVersions(text, list))
        return fail(std::string(update::versionsListPath) +
                    " est illisible : clean ne supprime rien tant qu'il ne se lit pas");

    // Every manifest counts, listed or not: a content is removed only when no
    // manifest at all can ask for it.
    std::set<std::string> used;
    for (fs::directory_iterator it(manifestsOf(server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path& file = it->path();
        update::Version version;
        if (file.extension() != ".txt" || !update::parseVersion(file.stem().u8string(), version))
            continue;
        update::Manifest manifest;
        if (!readText(file, update::textLimit, text, exists, error)) return fail(error);
        if (!update::parse(text, manifest))
            return fail(update::manifestPath(version.text) +
                        " est illisible : clean ne supprime rien tant qu'un manifeste ne se lit pas");
        for (const auto& entry : manifest.files) used.insert(entry.second.sha256);
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        return fail("impossible de parcourir " + manifestsOf(server).u8string());

    std::vector<fs::path> unused;
    ec.clear();
    for (fs::directory_iterator it(contentsOf(server), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().u8string();
        if (isContentName(name) && used.count(name) == 0 &&
            fs::is_regular_file(it->symlink_status(ec)))
            unused.push_back(it->path());
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        return fail("impossible de parcourir " + contentsOf(server).u8string());

    std::uint64_t freed = 0;
    for (const fs::path& file : unused) {
        const std::uint64_t size = fs::file_size(file, ec);
        if (!fs::remove(file, ec) || ec)
            return fail("impossible de supprimer " + file.u8string());
        freed += size;
    }
    std::cout << counted(unused.size(), "contenu inutilisé supprimé",
                         "contenus inutilisés supprimés")
              << " (" << bytesText(freed) << ")." << std::endl;
    return 0;
}

}  // namespace publish
