// The catalogue benchmark's Windows side (bench/catalogue runs it under Wine).
//
//   catalogue_bench SERVED URL SCRATCH [ROUNDS]
//
// SERVED is the Windows path of the test server's root and URL its address;
// SCRATCH a folder for the data folder. Publishes 1,000 versions (and a
// "server.txt") and installs 200 versions (150 of them published, 50 only on
// disk), then times, alternating, ROUNDS catalogue loads (loadVersions) and
// ROUNDS runs of a plain loop that makes the same two fetches and the same
// folder scan; prints both medians and their ratio. It then times the
// publication alone (publishCatalogue of a finished 1,050-row list, the only
// part that holds the lock) and prints its share of a load. Last, the cost
// of signatures: the same server signed with a key made for the run, loaded
// by a launcher holding that key, alternating with unsigned loads by one
// without keys; and one signature check alone. Every load is checked; a
// wrong one ends the run with 1.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/catalogue/catalogue.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/transfer/http.h"
#include "launcher/trust/keys.h"
#include "launcher/trust/signed_file.h"
#include "tools/publish/signing.h"

namespace {

constexpr int publishedCount = 1000;
constexpr int installedCount = 200;
constexpr int installedPublished = 150;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "catalogue_bench: %s\n", why.c_str());
    std::exit(1);
}

void write(const std::wstring& path, const std::string& content) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) fail("cannot write " + launcher::toUtf8(path));
}

// Version i of the published list: 1000 distinct texts over several majors.
std::string version(int i) {
    return std::to_string(i / 100) + "." + std::to_string(i % 100 / 10) + "." +
           std::to_string(i % 10);
}

double seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void drain(HWND window) {
    MSG message;
    while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
    }
}

// The same work as a load without any of its logic: the two fetches and the
// scan of the versions folder with the two existence tests per folder.
std::size_t plainLoop(const std::string& base) {
    CreateDirectoryW(launcher::startup.home.c_str(), nullptr);
    CreateDirectoryW((launcher::startup.home + L"versions").c_str(), nullptr);
    DeleteFileW((launcher::startup.home + L"sylvaran-launcher.exe.old").c_str());
    std::size_t found = 0;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((launcher::startup.home + L"versions\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            const std::wstring folder = launcher::startup.home + L"versions\\" + entry.cFileName + L"\\";
            if (GetFileAttributesW((folder + L"installed.txt").c_str()) != INVALID_FILE_ATTRIBUTES &&
                GetFileAttributesW((folder + L"sylva.exe").c_str()) != INVALID_FILE_ATTRIBUTES)
                ++found;
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    std::string list, server;
    launcher::FetchError error;
    if (!launcher::httpText(base + "versions.txt", list, error) ||
        !launcher::httpText(base + "server.txt", server, error))
        fail("plain loop: " + launcher::describe(error));
    return found + list.size() + server.size();
}

void checkLoad() {
    auto s = launcher::shared.lock();
    const std::size_t expected = publishedCount + installedCount - installedPublished;
    if (s->rows.size() != expected || !s->online || s->busy || s->serverVersion != version(500) ||
        s->rows[s->selected].version.text != version(500))
        fail("a load gave " + std::to_string(s->rows.size()) + " rows, online " + std::to_string(s->online) +
             ", server " + s->serverVersion);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 4) {
        std::fprintf(stderr, "usage: catalogue_bench SERVED URL SCRATCH [ROUNDS]\n");
        return 2;
    }
    const std::wstring served = std::wstring(argv[1]) + L"\\catalogue-bench\\";
    const std::string base = launcher::toUtf8(argv[2]) + "catalogue-bench/";
    const int rounds = argc > 4 ? std::max(1, _wtoi(argv[4])) : 30;

    // The server: 1,000 versions in no particular order, and its version.
    CreateDirectoryW(served.c_str(), nullptr);
    std::string list;
    for (int i = 0; i < publishedCount; ++i)
        list += version((i * 367) % publishedCount) + " 2024-01-01\n";
    write(served + L"versions.txt", list);
    write(served + L"server.txt", "v" + version(500) + "\r\n");

    // The data folder: 200 complete installations, the first 150 of them published.
    launcher::writeStartup().home = std::wstring(argv[3]) + L"\\home\\";
    launcher::writeStartup().exeFolder = launcher::startup.home;
    launcher::writeStartup().selfPath = std::wstring(argv[3]) + L"\\downloads\\sylvaran-launcher.exe";
    CreateDirectoryW(launcher::startup.home.c_str(), nullptr);
    CreateDirectoryW((launcher::startup.home + L"versions").c_str(), nullptr);
    write(launcher::startup.home + L"launcher.cfg", "url=" + base + "\n");
    for (int i = 0; i < installedCount; ++i) {
        const std::string text = i < installedPublished ? version(i * 6) : "20." + std::to_string(i) + ".0";
        const std::wstring folder = launcher::versionFolder(text);
        CreateDirectoryW(folder.c_str(), nullptr);
        write(folder + L"installed.txt", "1.0.0\n");
        write(folder + L"sylva.exe", "MZ");
    }

    launcher::writeStartup().window =
        CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!launcher::startup.window) fail("no message window");

    // One of each first, so that neither side pays for the first connection.
    launcher::loadVersions();
    checkLoad();
    plainLoop(base);
    drain(launcher::startup.window);

    std::vector<double> loads, loops;
    std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            auto s = launcher::shared.lock();
            s->busy = true;
        }
        double start = seconds();
        launcher::loadVersions();
        loads.push_back(seconds() - start);
        checkLoad();
        drain(launcher::startup.window);

        start = seconds();
        sink += plainLoop(base);
        loops.push_back(seconds() - start);
    }

    // The publication alone, of lists as the loader finishes them.
    std::vector<double> publications;
    for (int round = 0; round < rounds; ++round) {
        launcher::Catalogue c = launcher::readCatalogue();
        const double start = seconds();
        launcher::publishCatalogue(c);
        publications.push_back(seconds() - start);
        checkLoad();
    }

    // Signed: the same two files with their signatures, in a folder of their own.
    const std::wstring signedServed = std::wstring(argv[1]) + L"\\catalogue-bench-signed\\";
    const std::string signedBase = launcher::toUtf8(argv[2]) + "catalogue-bench-signed/";
    publish::KeyPair key;
    std::string error;
    if (!publish::generateKey(key, error)) fail(error);
    const std::string serverText = "v" + version(500) + "\r\n";
    const std::int64_t expires = launcher::secondsNow() + 86400;
    const std::string listSignature =
        publish::signatureFile(key, "versions.txt", list, 1, expires, "", error);
    const std::string serverSignature =
        publish::signatureFile(key, "server.txt", serverText, 1, expires, "", error);
    if (listSignature.empty() || serverSignature.empty()) fail(error);
    CreateDirectoryW(signedServed.c_str(), nullptr);
    write(signedServed + L"versions.txt", list);
    write(signedServed + L"versions.txt.sig", listSignature);
    write(signedServed + L"server.txt", serverText);
    write(signedServed + L"server.txt.sig", serverSignature);
    const auto readFrom = [](const std::string& url, bool withKey, const publish::KeyPair& k) {
        write(launcher::startup.home + L"launcher.cfg", "url=" + url + "\n");
        launcher::publicKeys.clear();
        if (withKey) launcher::publicKeys.push_back(k.point);
    };
    readFrom(signedBase, true, key);
    launcher::loadVersions();  // the first signed load records the sequences
    checkLoad();
    std::vector<double> unsignedLoads, signedLoads;
    for (int round = 0; round < rounds; ++round) {
        for (const bool withKey : {false, true}) {
            readFrom(withKey ? signedBase : base, withKey, key);
            launcher::shared.lock()->busy = true;
            const double start = seconds();
            launcher::loadVersions();
            (withKey ? signedLoads : unsignedLoads).push_back(seconds() - start);
            checkLoad();
            drain(launcher::startup.window);
        }
    }
    std::vector<double> checks;
    for (int round = 0; round < rounds; ++round) {
        update::Signature read;
        const double start = seconds();
        const launcher::Trust verdict = launcher::checkSigned(
            "versions.txt", list, listSignature, launcher::secondsNow(), read);
        checks.push_back(seconds() - start);
        if (verdict != launcher::Trust::accepted) fail("a signature check refused the list");
    }
    launcher::publicKeys.clear();

    const double load = median(loads);
    const double loop = median(loops);
    const double publication = median(publications);
    std::printf("%d published versions, %d installed (%d of them published), %d rounds, medians\n",
                publishedCount, installedCount, installedPublished, rounds);
    std::printf("plain loop (2 fetches + folder scan):  %8.2f ms\n", loop * 1000);
    std::printf("catalogue load (loadVersions):         %8.2f ms\n", load * 1000);
    std::printf("ratio load/loop: %.3f (target <= 1.5)\n", load / loop);
    std::printf("critical section (publishCatalogue, %d rows): %.2f us, %.4f %% of a load\n",
                publishedCount + installedCount - installedPublished, publication * 1e6,
                100 * publication / load);
    const double unsignedLoad = median(unsignedLoads), signedLoad = median(signedLoads);
    std::printf("unsigned load, launcher without keys:  %8.2f ms\n", unsignedLoad * 1000);
    std::printf("signed load, launcher with the key:    %8.2f ms (2 more fetches, 2 checks)\n",
                signedLoad * 1000);
    std::printf("ratio signed/unsigned: %.3f\n", signedLoad / unsignedLoad);
    std::printf("one signature check (versions.txt, %zu bytes, SHA-256 + ECDSA P-256): %.1f us, "
                "%.2f %% of an unsigned load\n",
                list.size(), median(checks) * 1e6, 100 * median(checks) / unsignedLoad);
    if (sink == 0) fail("the plain loop found nothing");
    DestroyWindow(launcher::startup.window);
    LocalFree(argv);
    return 0;
}
