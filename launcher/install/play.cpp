#include "launcher/install/play.h"

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/files.h"
#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/text.h"
#include "launcher/install/installer.h"
#include "launcher/install/process.h"
#include "launcher/transfer/http.h"
#include "launcher/trust/signed_file.h"
#include "update/manifest.h"
#include "update/protocol.h"

namespace launcher {

namespace {

float fraction(unsigned long long done, unsigned long long total) {
    if (total == 0) return 0.0f;
    const float f = static_cast<float>(done) / static_cast<float>(total);
    return f > 1.0f ? 1.0f : f;  // a server sending too much stops within one piece
}

// True when the file on disk is the one the record describes, as far as its
// size tells: installed files are never read back.
bool placedAsRecorded(const std::wstring& local, const update::File& recorded,
                      const update::File& wanted) {
    if (!(recorded == wanted)) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(local.c_str(), GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return size == wanted.size;
}

// The local paths of a folder's entries, built one after the other in one
// buffer: the same text as localPath, without two fresh strings per file.
class LocalPaths {
public:
    explicit LocalPaths(const std::wstring& folder)
        : path_(localPath(folder, std::string())), folder_(path_.size()) {}

    const std::wstring& of(const std::string& path) {
        path_.resize(folder_ + path.size());
        for (std::size_t i = 0; i < path.size(); ++i) {  // widened byte by byte, as widen does
            const char c = path[i];
            path_[folder_ + i] =
                c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(c)));
        }
        return path_;
    }

private:
    std::wstring path_;
    std::size_t folder_;
};

// What one run did, for its line in the log.
struct Run {
    std::string version;
    bool console = false;
    ULONGLONG startedAt = GetTickCount64();
    std::size_t checked = 0;       // manifest entries compared with the folder
    std::size_t toFetch = 0;       // of those, the ones that had to be fetched
    std::size_t fetched = 0;       // files placed
    unsigned long long bytes = 0;  // bytes received
    std::string failedUrl;         // the content whose download failed
    std::string failedPath;        // and its manifest path
    std::string manifestProblem;   // why the server's manifest was not used
    std::string unfinished;        // why the update stopped before the installed game started
};

// The failure as the status line shows it: a file is named by its manifest
// path rather than by the long URL of its content, so that the reason at the
// end of the sentence ("coupé", "a répondu 404") stays in sight. The log keeps
// the URL.
std::string shownFailure(const Run& run, const std::string& error) {
    if (run.failedUrl.empty()) return error;
    const std::string unreachable = "impossible de joindre " + run.failedUrl;
    if (error.compare(0, unreachable.size(), unreachable) == 0)
        return "impossible de joindre le serveur pour " + run.failedPath + error.substr(unreachable.size());
    const std::size_t at = error.find(run.failedUrl);
    if (at == std::string::npos) return error;
    return error.substr(0, at) + run.failedPath + error.substr(at + run.failedUrl.size());
}

void logRun(const Run& run, const std::string& outcome) {
    const ULONGLONG tenths = (GetTickCount64() - run.startedAt) / 100;
    std::string line = "partie de " + run.version + (run.console ? " (console)" : "") + " : ";
    if (!run.manifestProblem.empty())
        line += "manifeste non utilisé (" + run.manifestProblem + ")";
    else
        line += std::to_string(run.checked) + " fichiers vérifiés, " + std::to_string(run.fetched) + " sur " +
                std::to_string(run.toFetch) + " téléchargés, " + std::to_string(run.bytes) + " octets";
    if (!run.unfinished.empty()) line += ", mise à jour inachevée (" + run.unfinished + ")";
    line += ", " + std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s ; " + outcome;
    logEvent(line);
}

// Brings the version folder in line with the server's manifest. `local` is
// updated file by file as they are placed, so that it always lists what the
// folder holds. True when every file was placed and the stale ones deleted.
bool updateFolder(const std::string& v, const std::wstring& folder, const std::string& base,
                  const update::Manifest& server, update::Manifest& local, Run& run, std::string& error) {
    bool refused = false;
    for (const auto& entry : server.files)
        if (update::isRecordName(entry.first)) {
            error = "le manifeste de " + v + " contient " + update::recordName;
            refused = true;
        }
    CreateDirectoryW(folder.c_str(), nullptr);
    if (refused) return false;

    // Both lists run in the same byte order of their paths, so one walk
    // finds each server entry's record, and the records it passes over are
    // the ones the server no longer lists. Placing files adds only server
    // paths to `local`, so that delete list stays right to the end.
    using Entry = std::map<std::string, update::File>::value_type;
    std::vector<const Entry*> fetch;
    std::vector<std::string> stale;
    unsigned long long toFetch = 0;
    LocalPaths paths(folder);
    auto recorded = local.files.begin();
    for (const Entry& entry : server.files) {
        while (recorded != local.files.end() && recorded->first < entry.first)
            stale.push_back((recorded++)->first);
        const update::File* record = nullptr;
        if (recorded != local.files.end() && recorded->first == entry.first)
            record = &(recorded++)->second;
        if (record && placedAsRecorded(paths.of(entry.first), *record, entry.second)) continue;
        fetch.push_back(&entry);
        toFetch += entry.second.size;
    }
    for (; recorded != local.files.end(); ++recorded) stale.push_back(recorded->first);
    run.checked = server.files.size();
    run.toFetch = fetch.size();

    unsigned long long& received = run.bytes;
    const auto onPiece = [&received, toFetch](unsigned long long n) {
        received += n;
        shared.lock()->progress = fraction(received, toFetch);
        PostMessageW(startup.window, repaintMessage, 0, 0);
    };
    const std::wstring count = std::to_wstring(fetch.size());
    for (std::size_t i = 0; i < fetch.size(); ++i) {
        const std::string& p = fetch[i]->first;
        setStatus(L"Téléchargement de " + widen(v) + L" : " + std::to_wstring(i + 1) + L"/" + count +
                      L"  " + widen(p),
                  fraction(received, toFetch));
        const update::File& file = fetch[i]->second;
        if (!install(base, folder, p, file, onPiece, error)) {
            run.failedUrl = base + "files/" + file.sha256;
            run.failedPath = p;
            return false;
        }
        local.files[p] = file;
        ++run.fetched;
    }

    if (!stale.empty()) {
        // Windows ignores letter case in paths: a recorded path that the
        // server now spells otherwise names the file just placed, which must
        // stay.
        std::set<std::string> kept;
        for (const auto& entry : server.files) kept.insert(update::lowered(entry.first));
        for (const std::string& p : stale) {
            if (!kept.count(update::lowered(p))) DeleteFileW(localPath(folder, p).c_str());
            local.files.erase(p);
        }
    }
    local.version = server.version;
    return true;
}

void succeed(const std::string& v, const Run& run, const std::string& name) {
    logRun(run, name + " démarré");
    bool stayOpen = false;
    {
        auto s = shared.lock();
        s->busy = false;
        stayOpen = s->keepOpen;
        for (Row& r : s->rows)
            if (r.version.text == v) r.installed = true;
    }
    if (stayOpen)
        setStatus(widen(v) + L" a démarré.", -1.0f);
    else
        PostMessageW(startup.window, closeMessage, 0, 0);
}

void fail(const std::string& v, const std::wstring& folder, const Run& run, const std::string& error) {
    logRun(run, "échec : " + error);
    {
        auto s = shared.lock();
        s->busy = false;
        for (Row& r : s->rows)
            if (r.version.text == v) r.installed = installedIn(folder);
    }
    setStatus(L"Échec : " + fromUtf8(shownFailure(run, error)), -1.0f);
}

void launch(const std::string& v, const std::wstring& folder, const Run& run) {
    setStatus(L"Démarrage de " + widen(v) + L"...", -1.0f);
    const std::string name = run.console ? "sylva.console.exe" : "sylva.exe";
    if (!startProcess(folder + widen(name), folder, 0, std::wstring())) {
        fail(v, folder, run, "impossible de lancer " + name);
        return;
    }
    succeed(v, run, name);
}

}  // namespace

void play(Row row, bool console) {
    const std::string v = row.version.text;
    const std::wstring folder = versionFolder(v);
    const std::wstring marker = folder + widen(update::recordName);
    const std::string base = baseUrl();

    const std::string recordText = readFile(marker);
    update::Manifest local;
    if (!update::parse(recordText, local)) local = update::Manifest();

    std::string error;
    Run run;
    run.version = v;
    run.console = console;
    setStatus(L"Vérification de " + widen(v) + L"...", -1.0f);

    update::Manifest server;
    bool haveServer = false;
    if (row.published) {
        std::string text;
        const std::string path = update::manifestPath(v);
        const Trust verdict = fetchSigned(base, path, text, error);
        // A refused manifest is an attack or a broken server, not an offline
        // one: nothing is installed, deleted or started.
        if (verdict != Trust::accepted && verdict != Trust::unreachable) {
            run.manifestProblem = refusalOf(verdict, path);
            fail(v, folder, run, run.manifestProblem);
            return;
        }
        haveServer = verdict == Trust::accepted && update::parse(text, server);
    }
    if (!haveServer) {
        if (error.empty()) error = "le manifeste de " + v + " est illisible";
        run.manifestProblem = error;
        if (row.installed) {
            launch(v, folder, run);
            return;
        }
        fail(v, folder, run, error);
        return;
    }

    const bool done = updateFolder(v, folder, base, server, local, run, error);

    // Written whole beside the old record and moved over it: a run ended in
    // the middle of the write never leaves a torn record. A record that
    // already holds these very bytes stays as it is.
    const std::string newText = update::write(local);
    if (newText != recordText) replaceFile(marker, newText);

    if (done ||
        (row.installed && GetFileAttributesW((folder + L"sylva.exe").c_str()) != INVALID_FILE_ATTRIBUTES)) {
        if (!done) run.unfinished = error;
        launch(v, folder, run);
        return;
    }
    fail(v, folder, run, error);
}

}  // namespace launcher
