#include "launcher/catalogue/catalogue.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <utility>

#include "launcher/catalogue/self_update.h"
#include "launcher/core/paths.h"
#include "launcher/trust/signed_file.h"
#include "update/protocol.h"
#include "update/version.h"

namespace launcher {

namespace {

// A search handle of FindFirstFileW, closed with FindClose.
class FindHandle {
public:
    explicit FindHandle(HANDLE h) : h_(h) {}
    ~FindHandle() {
        if (valid()) FindClose(h_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// The list under construction. Rows are found again by version text through
// an index, so that a long list and many installed versions merge in
// n log n rather than n * m.
struct Builder {
    std::vector<Row> rows;
    std::map<std::string, std::size_t> index;

    Row& rowFor(const update::Version& version) {
        const auto found = index.find(version.text);
        if (found != index.end()) return rows[found->second];
        index.emplace(version.text, rows.size());
        Row row;
        row.version = version;
        rows.push_back(std::move(row));
        return rows.back();
    }
};

void scanInstalled(Builder& list) {
    WIN32_FIND_DATAW entry;
    FindHandle search(FindFirstFileW((startup.home + L"versions\\*").c_str(), &entry));
    if (!search.valid()) return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        const std::wstring wide = entry.cFileName;
        if (wide.size() > 15) continue;
        std::string name;
        for (wchar_t c : wide) name += static_cast<char>(c & 0xFF);
        update::Version version;
        if (!update::parseVersion(name, version)) continue;  // also ".", ".."
        if (!installedIn(versionFolder(name))) continue;
        list.rowFor(version).installed = true;
    } while (FindNextFileW(search.get(), &entry));
}

const wchar_t* statusFor(bool online, bool empty) {
    if (online)
        return empty ? L"Aucune version publiée pour l'instant."
                     : L"Choisis une version, puis Jouer. Ctrl+R cherche les nouvelles.";
    return empty ? L"Serveur de mises à jour injoignable, et rien n'est encore installé."
                 : L"Hors ligne : seules les versions installées démarrent. Ctrl+R réessaie.";
}

// A refused list reads like an unreachable server, but the sentence says why.
const wchar_t* refusedListStatus(Trust verdict) {
    switch (verdict) {
    case Trust::expired: return L"Liste des versions refusée : signature expirée.";
    case Trust::older:
        return L"Liste des versions refusée : signature plus ancienne que la dernière acceptée.";
    default: return L"Liste des versions refusée : signature invalide.";
    }
}

}  // namespace

Catalogue readCatalogue() {
    Builder list;
    scanInstalled(list);

    Catalogue c;
    const std::string base = baseUrl();
    std::string text, error;
    const Trust verdict = fetchSigned(base, update::versionsListPath, text, error);
    if (verdict == Trust::accepted) {
        std::vector<update::Version> published;
        c.online = update::parseVersions(text, published);
        // Entries above a bad line still count as published.
        for (const auto& entry : published) {
            Row& row = list.rowFor(entry);
            row.version.date = entry.date;
            row.published = true;
        }
    }
    // A refused "server.txt" only loses the choice of the row.
    if (c.online && fetchSigned(base, update::serverFilePath, text, error) == Trust::accepted)
        c.serverVersion = update::serverVersionIn(text);

    std::sort(list.rows.begin(), list.rows.end(), [](const Row& a, const Row& b) {
        return update::ranksBefore(a.version, b.version);
    });
    c.rows = std::move(list.rows);

    // Chosen here rather than under the lock: the list is still private, so the
    // result is the same and the critical section stays a few exchanges.
    c.selected = c.rows.empty() ? -1 : 0;
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        if (c.rows[i].version.text == c.serverVersion) {
            c.selected = static_cast<int>(i);
            break;
        }
    c.scroll = std::max(c.selected - 5, 0);
    c.status = verdict == Trust::accepted || verdict == Trust::unreachable
                   ? statusFor(c.online, c.rows.empty())
                   : refusedListStatus(verdict);
    return c;
}

void publishCatalogue(Catalogue& c) {
    auto s = shared.lock();
    s->rows.swap(c.rows);
    s->serverVersion.swap(c.serverVersion);
    s->busy = false;
    s->online = c.online;
    s->selected = c.selected;
    s->scroll = c.scroll;
    s->status.swap(c.status);
}

void loadVersions() {
    CreateDirectoryW(startup.home.c_str(), nullptr);
    CreateDirectoryW((startup.home + L"versions").c_str(), nullptr);
    DeleteFileW((installedExe() + L".old").c_str());
    if (lstrcmpiW(startup.selfPath.c_str(), installedExe().c_str()) == 0 && selfUpdate()) return;
    Catalogue c = readCatalogue();
    publishCatalogue(c);
    // Posted once the lock is free, so the repaint can take it at once.
    PostMessageW(startup.window, repaintMessage, 0, 0);
}

}  // namespace launcher
