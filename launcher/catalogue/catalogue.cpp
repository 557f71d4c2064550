#include "launcher/catalogue/catalogue.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <utility>

#include "launcher/catalogue/self_update.h"
#include "launcher/core/handles.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/text.h"
#include "launcher/transfer/fetch_failure.h"
#include "launcher/transfer/http.h"
#include "launcher/trust/signed_file.h"
#include "update/protocol.h"
#include "update/version.h"

namespace launcher {

namespace {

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
        const std::wstring folder = versionFolder(name);
        if (unfinishedIn(folder))
            list.rowFor(version).unfinished = true;
        else if (installedIn(folder))
            list.rowFor(version).installed = true;
    } while (FindNextFileW(search.get(), &entry));
}

// True for a list whose body did not arrive whole: cut, stalled, stopped,
// over its limit, cancelled.
bool incomplete(FetchKind kind) {
    return kind == FetchKind::cut || kind == FetchKind::stalled || kind == FetchKind::stopped ||
           kind == FetchKind::oversized || kind == FetchKind::cancelled;
}

// What the status line and the top-right label say when the versions list
// could not be used, by the reason: only an unreachable server is "Hors
// ligne". `problem` is null when the list came but does not parse.
void explainFailure(const FetchError* problem, bool empty, Catalogue& c) {
    // Every sentence that leaves the player with the installed versions only
    // says how to try again.
    const std::wstring installedOnly = L" : seules les versions installées démarrent. Ctrl+R réessaie.";
    const std::wstring nothing = L", et rien n'est encore installé.";
    std::wstring reason;
    if (!problem || incomplete(problem->kind)) {
        c.label = L"Liste illisible";
        // Entries above a bad line are still listed: some versions may be missing.
        c.status = empty ? L"Liste des versions illisible" + nothing
                         : L"Liste des versions illisible : elle est peut-être incomplète. Ctrl+R réessaie.";
        return;
    }
    switch (problem->kind) {
    case FetchKind::unreachable:
        c.label = L"Hors ligne";
        c.status = empty ? L"Serveur de mises à jour injoignable" + nothing
                         : L"Hors ligne : seules les versions installées démarrent. Ctrl+R réessaie.";
        return;
    case FetchKind::certificate:
        c.label = L"Serveur refusé";
        reason = L"Serveur refusé (certificat non valide)";
        break;
    case FetchKind::status:
        c.label = L"Réponse " + std::to_wstring(problem->httpStatus) + L" du serveur";
        reason = L"Le serveur a répondu " + std::to_wstring(problem->httpStatus);
        break;
    case FetchKind::badAddress:
    case FetchKind::insecure:
        c.label = L"Adresse non valide";
        reason = L"Adresse du serveur non valide";
        break;
    default:
        c.label = L"Serveur en erreur";
        reason = L"Serveur de mises à jour en erreur";
        // The number goes to the log; the window says what it means.
        if (problem->systemCode) reason += L" (" + fromUtf8(meaningOf(problem->systemCode)) + L")";
        break;
    }
    c.status = reason + (empty ? nothing : installedOnly);
}

// The first row with this version text, or -1.
int indexOf(const std::vector<Row>& rows, const std::string& version) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].version.text == version) return static_cast<int>(i);
    return -1;
}

// While the list cannot be used, the rows keep the dates the last list gave.
void keepDates(std::vector<Row>& rows, const Choice& kept) {
    for (Row& row : rows) {
        const auto known = kept.dates.find(row.version.text);
        if (row.version.date.empty() && known != kept.dates.end()) row.version.date = known->second;
    }
}

// Sets `selected` and `scroll` of the sorted rows. Chosen here rather than
// under the lock: the list is still private, and the choice cannot change
// while the load runs (`busy` refuses it), so the result is the same and the
// critical section stays a few exchanges.
void chooseRow(const Choice& kept, Catalogue& c) {
    const int n = static_cast<int>(c.rows.size());
    const int keep = kept.version.empty() ? -1 : indexOf(c.rows, kept.version);
    if (keep >= 0) {
        c.selected = keep;
        // In view, as far up as it was, and no empty slot below the last row.
        c.scroll = std::clamp(kept.scroll, std::max(0, keep - (visibleRows - 1)),
                              std::min(keep, std::max(0, n - visibleRows)));
    } else {
        const int server = indexOf(c.rows, c.serverVersion);
        c.selected = server >= 0 ? server : n > 0 ? 0 : -1;
        // The chosen row one slot above the bottom one, with a row below it.
        c.scroll = std::max(c.selected - (visibleRows - 2), 0);
    }
}

// The load's line in the log.
std::string logLine(const Catalogue& c) {
    std::size_t published = 0, installed = 0;
    for (const Row& row : c.rows) {
        published += row.published;
        installed += row.installed;
    }
    std::string line = "catalogue : ";
    if (!c.failure.empty()) line += "liste non utilisée (" + c.failure + "), ";
    line += "versions publiées " + std::to_string(published) + ", installées " + std::to_string(installed);
    if (!c.serverVersion.empty()) line += ", serveur de jeu en " + c.serverVersion;
    if (!c.serverFailure.empty()) line += ", version du serveur inconnue (" + c.serverFailure + ")";
    return line;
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

Catalogue readCatalogue(const Choice& kept) {
    HttpSession session(startup.stallWindow, startup.retryPause, 0);
    return readCatalogue(session, kept);
}

Catalogue readCatalogue(HttpSession& session, const Choice& kept) {
    Builder list;
    scanInstalled(list);

    Catalogue c;
    const std::string base = baseUrl();
    std::string text;
    FetchError error;
    bool whole = false;
    const Trust verdict =
        fetchSigned(session, base, update::versionsListPath, update::textLimit, text, error, whole);
    if (verdict == Trust::accepted) {
        std::vector<update::Version> published;
        // A list whose end was not shown may have lost its last lines
        // without any error: a shorter list is no list.
        c.online = update::parseVersions(text, published) && whole;
        // Entries above a bad line still count as published.
        for (const auto& entry : published) {
            Row& row = list.rowFor(entry);
            row.version.date = entry.date;
            row.published = true;
        }
        if (!c.online) c.failure = "la liste des versions " + base + update::versionsListPath + " est illisible";
    } else {
        c.failure = verdict == Trust::unreachable ? describe(error) : refusalOf(verdict, update::versionsListPath);
    }
    // A refused "server.txt" only loses the choice of the row.
    if (c.online) {
        FetchError serverError;
        const Trust server =
            fetchSigned(session, base, update::serverFilePath, update::textLimit, text, serverError, whole);
        if (server == Trust::accepted)
            c.serverVersion = update::serverVersionIn(text);
        else
            c.serverFailure =
                server == Trust::unreachable ? describe(serverError) : refusalOf(server, update::serverFilePath);
    }

    if (!c.online) keepDates(list.rows, kept);
    std::sort(list.rows.begin(), list.rows.end(), [](const Row& a, const Row& b) {
        return update::ranksBefore(a.version, b.version);
    });
    c.rows = std::move(list.rows);
    chooseRow(kept, c);
    if (c.online) {
        c.status = c.rows.empty() ? L"Aucune version publiée pour l'instant."
                                  : L"Choisis une version, puis Jouer. Ctrl+R cherche les nouvelles.";
    } else {
        if (verdict == Trust::accepted || verdict == Trust::unreachable) {
            explainFailure(verdict == Trust::accepted ? nullptr : &error, c.rows.empty(), c);
        } else {
            c.label = L"Liste refusée";
            c.status = refusedListStatus(verdict);
        }
    }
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
    s->listFailure.swap(c.label);
}

void loadVersions() {
    CreateDirectoryW(startup.home.c_str(), nullptr);
    CreateDirectoryW((startup.home + L"versions").c_str(), nullptr);
    removeOldCopy();
    // One session for the worker: the self-update check and the lists share
    // its kept-alive connection. One attempt each, so that an unreachable
    // server is shown as such at once.
    HttpSession session(startup.stallWindow, startup.retryPause, 0);
    if (isInstalledCopy() && selfUpdate(session)) return;
    Choice kept;
    {
        auto s = shared.lock();
        if (s->selected >= 0 && s->selected < static_cast<int>(s->rows.size())) {
            kept.version = s->rows[s->selected].version.text;
            kept.scroll = s->scroll;
        }
        for (const Row& row : s->rows)
            if (!row.version.date.empty()) kept.dates.emplace(row.version.text, row.version.date);
    }
    Catalogue c = readCatalogue(session, kept);
    logEvent(logLine(c));
    const bool online = c.online;
    publishCatalogue(c);
    // Posted once the lock is free, so the repaint can take it at once.
    PostMessageW(startup.window, repaintMessage, 0, 0);
    PostMessageW(startup.window, catalogueMessage, online ? 1 : 0, 0);
}

}  // namespace launcher
