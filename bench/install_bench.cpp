// Install benchmark, run under Wine by bench/install against the test server.
// Every figure is a ratio against a baseline measured in the same run:
//
//  1. install from nothing of one 256 MiB file and 2,000 files of 16 KiB,
//     against a minimal loop that downloads, hashes, writes and flushes the
//     same files with the same platform calls (WinHTTP, BCrypt,
//     CreateFile/WriteFile/FlushFileBuffers);
//  2. the check of an up-to-date version of 10,000 files, then of 100,000
//     files (a manifest of several MiB), each against a plain loop
//     of GetFileAttributesExW over the same files; then the same check again
//     while every file is held open with reading denied, which succeeds only
//     if the check reads none of them; and the same check with the manifest
//     signed, by a launcher holding the key made for the run, against the
//     unsigned check of a launcher without keys, alternating;
//  3. the peak working set of a process installing a 1 GiB file, minus that of
//     a process checking the same version once it is up to date;
//  4. the cost of flushing every file to the disk before its move: the minimal
//     loop of figure 1 with FlushFileBuffers on every file against the same
//     loop without, and play against the loop without, from nothing (the files
//     of figure 1) and for 5,000 files of 4 KiB.
//
//   install_bench SERVED URL SCRATCH [ROUNDS [FIGURE...]]
//     SERVED: the server's root folder (Windows path); URL: its address;
//     SCRATCH: a folder for the installed copies; ROUNDS: runs of each side
//     of figure 1 (three times as many, at least 5, for figure 2), the best
//     of each side compared; FIGURE: install, check, peak or flush (all by
//     default).
//     Prints the figures.
//   install_bench --peak install|check URL SCRATCH
//     One side of figure 3 (started by the first form); prints the peak
//     working set in bytes.
#include <windows.h>
#include <bcrypt.h>
#include <psapi.h>
#include <shellapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/run_play.h"
#include "launcher/core/files.h"
#include "launcher/core/handles.h"
#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/install/play.h"
#include "launcher/transfer/sha256.h"
#include "launcher/trust/keys.h"
#include "launcher/trust/signed_file.h"
#include "tools/publish/signing.h"
#include "update/manifest.h"

namespace {

using launcher::KernelHandle;
using launcher::widen;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "install_bench: %s\n", why.c_str());
    std::fflush(stderr);
    ExitProcess(2);
}

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A fast deterministic byte stream, different for every seed.
void fill(std::string& out, std::size_t n, std::uint64_t seed) {
    out.resize(n);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < n; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const std::size_t k = std::min<std::size_t>(8, n - i);
        for (std::size_t j = 0; j < k; ++j) out[i + j] = static_cast<char>(x >> (8 * j));
    }
}

void makeFolders(const std::wstring& path) {
    for (std::size_t i = 3; i < path.size(); ++i)
        if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

void writeWhole(const std::wstring& path, const char* data, std::size_t n) {
    makeFolders(path);
    KernelHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid()) die("cannot write " + launcher::toUtf8(path));
    std::size_t done = 0;
    while (done < n) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(n - done, 1 << 24));
        DWORD written = 0;
        if (!WriteFile(f.get(), data + done, piece, &written, nullptr) || written != piece)
            die("cannot write " + launcher::toUtf8(path));
        done += piece;
    }
}

std::string hashOf(const std::string& data) {
    launcher::Sha256 h;
    for (std::size_t i = 0; i < data.size(); i += 65536)
        h.add(data.data() + i, std::min<std::size_t>(65536, data.size() - i));
    return h.hex();
}

std::wstring slashes(std::wstring s) {
    for (auto& c : s)
        if (c == L'/') c = L'\\';
    return s;
}

// One server folder: files under their digest and the manifest of 1.0.0.
struct Published {
    std::wstring folder;  // on disk, ends with '\'
    std::string url;      // ends with '/'
    update::Manifest manifest;
};

Published publish(const std::wstring& served, const std::string& url, const std::string& name,
                  const std::vector<std::pair<std::string, std::size_t>>& files) {
    Published p;
    p.folder = served + widen(name) + L"\\";
    p.url = url + name + "/";
    p.manifest.version = 2;
    std::string content;
    std::uint64_t seed = 1;
    for (const auto& f : files) {
        fill(content, f.second, seed++);
        const std::string digest = hashOf(content);
        p.manifest.files[f.first] = update::File{digest, f.second};
        const std::wstring stored = p.folder + L"files\\" + widen(digest);
        if (GetFileAttributesW(stored.c_str()) == INVALID_FILE_ATTRIBUTES)
            writeWhole(stored, content.data(), content.size());
    }
    const std::string text = update::writeVersionLast(p.manifest);
    writeWhole(p.folder + L"versions\\1.0.0.txt", text.data(), text.size());
    return p;
}

// Runs play as the window would, on a detached thread, and waits for its end.
// Returns the final status line.
std::wstring runPlay(const std::wstring& home, const std::string& url, bool installed) {
    launcher::writeStartup().home = home;
    launcher::writeStartup().exeFolder = home;
    makeFolders(home + L"versions\\");
    const std::string cfg = "url=" + url + "\n";
    writeWhole(home + L"launcher.cfg", cfg.data(), cfg.size());
    launcher::Row row;
    row.version.text = "1.0.0";
    row.published = true;
    row.installed = installed;
    {
        auto s = launcher::shared.lock();
        s->busy = true;
    }
    if (!bench::runPlay(row, 30)) die("play did not end");
    auto s = launcher::shared.lock();
    return s->status;
}

// The versions have no game program: a run that placed everything ends with
// the start of "sylva.exe" failing, and nothing else.
void expectEnd(const std::wstring& status) {
    if (status != L"Échec : impossible de lancer sylva.exe")
        die("unexpected end of play: " + launcher::toUtf8(status));
}

// Baseline of figure 1: the least a program can do to fetch, check and store
// the same files with the same platform calls; with `flush`, each file is
// flushed to the disk before it is closed, as play does before its move.
void baselineInstall(const Published& p, const std::wstring& target, bool flush = false) {
    const std::wstring url = widen(p.url);
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) die("bad URL");
    const std::wstring prefix = path;
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    std::vector<char> buffer(65536);
    std::wstring madeFolder;
    for (const auto& entry : p.manifest.files) {
        const std::wstring local = target + slashes(widen(entry.first));
        const std::wstring folder = local.substr(0, local.rfind(L'\\') + 1);
        if (folder != madeFolder) {
            makeFolders(folder);
            madeFolder = folder;
        }
        HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
        HINTERNET request =
            WinHttpOpenRequest(connection, L"GET", (prefix + L"files/" + widen(entry.second.sha256)).c_str(),
                               nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                               parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
        if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, 0, 0) ||
            !WinHttpReceiveResponse(request, nullptr))
            die("baseline request failed");
        BCRYPT_HASH_HANDLE hash = nullptr;
        BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
        HANDLE out = CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD count = 0;
        while (WinHttpReadData(request, buffer.data(), 65536, &count) && count > 0) {
            BCryptHashData(hash, reinterpret_cast<PUCHAR>(buffer.data()), count, 0);
            DWORD written = 0;
            WriteFile(out, buffer.data(), count, &written, nullptr);
        }
        if (flush && !FlushFileBuffers(out)) die("baseline flush failed");
        CloseHandle(out);
        unsigned char digest[32];
        BCryptFinishHash(hash, digest, 32, 0);
        BCryptDestroyHash(hash);
        static const char hex[] = "0123456789abcdef";
        std::string text;
        for (unsigned char b : digest) {
            text += hex[b >> 4];
            text += hex[b & 15];
        }
        if (text != entry.second.sha256) die("baseline got wrong bytes for " + entry.first);
        WinHttpCloseHandle(request);
        WinHttpCloseHandle(connection);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    WinHttpCloseHandle(session);
}

void removeTree(const std::wstring& path) {
    std::wstring trimmed = path;
    if (!trimmed.empty() && trimmed.back() == L'\\') trimmed.pop_back();
    launcher::deleteTree(trimmed);
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The files of figure 1: one of 256 MiB and 2,000 of 16 KiB.
std::vector<std::pair<std::string, std::size_t>> installFiles() {
    std::vector<std::pair<std::string, std::size_t>> files = {{"big/content.pak", 256u << 20}};
    for (int i = 0; i < 2000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "small/%02d/file%04d.bin", i / 100, i);
        files.emplace_back(name, 16u << 10);
    }
    return files;
}

void figureInstall(const std::wstring& served, const std::string& url, const std::wstring& scratch,
                   int rounds) {
    const Published p = publish(served, url, "install", installFiles());
    std::vector<double> base, mine;
    for (int r = 0; r < rounds; ++r) {
        const std::wstring target = scratch + L"baseline\\";
        auto start = std::chrono::steady_clock::now();
        baselineInstall(p, target, true);
        base.push_back(seconds(std::chrono::steady_clock::now() - start));
        removeTree(target);

        const std::wstring home = scratch + L"home-install\\";
        start = std::chrono::steady_clock::now();
        const std::wstring status = runPlay(home, p.url, false);
        mine.push_back(seconds(std::chrono::steady_clock::now() - start));
        expectEnd(status);
        update::Manifest placed;
        if (!update::parse(launcher::readFile(launcher::versionFolder("1.0.0") + L"installed.txt"), placed) ||
            !(placed == p.manifest))
            die("install incomplete");
        removeTree(home);
    }
    std::printf("install from nothing (1 x 256 MiB + 2000 x 16 KiB): baseline %.2f s, play %.2f s,"
                " ratio %.3f (at least 0.85)\n",
                best(base), best(mine), best(base) / best(mine));
}

void figureCheck(const std::wstring& served, const std::string& url, const std::wstring& scratch,
                 int rounds, int count) {
    // `count` files written straight into the version folder with their record.
    const std::wstring home = scratch + L"home-check\\";
    launcher::writeStartup().home = home;
    const std::wstring folder = launcher::versionFolder("1.0.0");
    update::Manifest record;
    record.version = 1;
    std::vector<std::wstring> paths;
    std::string content;
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "data/%03d/level%06d.dat", i / 200, i);
        fill(content, 1024 + i % 512, static_cast<std::uint64_t>(i) + 100);
        record.files[name] = update::File{hashOf(content), content.size()};
        paths.push_back(launcher::localPath(folder, name));
        writeWhole(paths.back(), content.data(), content.size());
    }
    const std::string recordText = update::write(record);
    update::Manifest server = record;
    server.version = 2;
    const std::string serverText = update::writeVersionLast(server);
    const std::string siteName = "check" + std::to_string(count);
    const std::wstring site = served + widen(siteName) + L"\\";
    writeWhole(site + L"versions\\1.0.0.txt", serverText.data(), serverText.size());
    const std::string siteUrl = url + siteName + "/";

    std::vector<double> base, mine;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& path : paths) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) die("file missing");
        }
        base.push_back(seconds(std::chrono::steady_clock::now() - start));

        writeWhole(folder + L"installed.txt", recordText.data(), recordText.size());
        start = std::chrono::steady_clock::now();
        const std::wstring status = runPlay(home, siteUrl, true);
        mine.push_back(seconds(std::chrono::steady_clock::now() - start));
        expectEnd(status);
    }

    // Again with the files held open and reading denied to everyone else: a
    // check that read a file would fail to, and fetch it or stop. (At most
    // 10,000 of them: holding 100,000 open fails under Wine.)
    std::vector<KernelHandle> held;
    for (std::size_t i = 0; i < paths.size() && i < 10000; ++i) {
        const std::wstring& path = paths[i];
        held.emplace_back(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held.back().valid()) die("cannot hold a file");
    }
    if (launcher::readFile(paths[0]).size() != 0) die("holding does not deny reading here");
    writeWhole(folder + L"installed.txt", recordText.data(), recordText.size());
    const std::wstring status = runPlay(home, siteUrl, true);
    expectEnd(status);
    held.clear();
    // The record, as play writes it, lists the server's manifest: nothing was
    // fetched, nothing failed.
    const bool readNone = launcher::readFile(folder + L"installed.txt") == update::write(server);

    std::printf("up-to-date check (%d files): GetFileAttributesExW loop %.3f s, play %.3f s,"
                " ratio %.3f (at most 1.5); reads no file: %s\n",
                count, best(base), best(mine), best(mine) / best(base), readNone ? "yes" : "NO");

    // The cost of verification: the same manifest and its signature elsewhere.
    publish::KeyPair key;
    std::string error;
    if (!publish::generateKey(key, error)) die(error);
    const std::string signature = publish::signatureFile(
        key, "versions/1.0.0.txt", serverText, 1, launcher::secondsNow() + 86400, "", error);
    if (signature.empty()) die(error);
    const std::wstring signedSite = served + widen(siteName) + L"-signed\\";
    writeWhole(signedSite + L"versions\\1.0.0.txt", serverText.data(), serverText.size());
    writeWhole(signedSite + L"versions\\1.0.0.txt.sig", signature.data(), signature.size());
    std::vector<double> plain, verified;
    for (int r = 0; r < rounds; ++r) {
        for (const bool withKey : {false, true}) {
            launcher::publicKeys.clear();
            if (withKey) launcher::publicKeys.push_back(key.point);
            writeWhole(folder + L"installed.txt", recordText.data(), recordText.size());
            const auto start = std::chrono::steady_clock::now();
            const std::wstring end = runPlay(home, withKey ? url + siteName + "-signed/" : siteUrl, true);
            (withKey ? verified : plain).push_back(seconds(std::chrono::steady_clock::now() - start));
            expectEnd(end);
        }
    }
    launcher::publicKeys.clear();
    std::printf("signed manifest (%zu bytes): check without keys %.3f s, with the key %.3f s,"
                " ratio %.3f\n",
                serverText.size(), best(plain), best(verified), best(verified) / best(plain));
    removeTree(home);
}

// Seconds of the best of `rounds` runs of the two baselines (without and with
// the flush) and of play, installing `p` from nothing each time.
struct FlushTimes {
    double plain = 1e9, flushed = 1e9, play = 1e9;
};

FlushTimes timeFlushes(const Published& p, const std::wstring& scratch, int rounds) {
    FlushTimes t;
    const auto timed = [](const std::function<void()>& run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        return seconds(std::chrono::steady_clock::now() - start);
    };
    const std::wstring target = scratch + L"baseline\\";
    const std::wstring home = scratch + L"home-flush\\";
    for (int r = 0; r < rounds; ++r) {
        t.plain = std::min(t.plain, timed([&] { baselineInstall(p, target, false); }));
        removeTree(target);
        t.flushed = std::min(t.flushed, timed([&] { baselineInstall(p, target, true); }));
        removeTree(target);
        std::wstring status;
        t.play = std::min(t.play, timed([&] { status = runPlay(home, p.url, false); }));
        expectEnd(status);
        removeTree(home);
    }
    return t;
}

void figureFlush(const std::wstring& served, const std::string& url, const std::wstring& scratch,
                 int rounds) {
    std::vector<std::pair<std::string, std::size_t>> small;
    for (int i = 0; i < 5000; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "many/%02d/file%04d.bin", i / 100, i);
        small.emplace_back(name, 4u << 10);
    }
    const struct {
        const char* what;
        Published published;
    } sets[] = {{"from nothing (1 x 256 MiB + 2000 x 16 KiB)", publish(served, url, "install", installFiles())},
                {"many small files (5000 x 4 KiB)", publish(served, url, "flush-small", small)}};
    for (const auto& set : sets) {
        const FlushTimes t = timeFlushes(set.published, scratch, rounds);
        std::printf("flush before the move, %s: loop %.2f s, loop with flush %.2f s (ratio %.3f),"
                    " play %.2f s (ratio to the loop without flush %.3f)\n",
                    set.what, t.plain, t.flushed, t.flushed / t.plain, t.play, t.play / t.plain);
        std::fflush(stdout);
    }
}

SIZE_T peakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

// One side of figure 3, in a process of its own so that its peak is its own.
int peakSide(const std::wstring& side, const std::string& url, const std::wstring& scratch) {
    const std::wstring status = runPlay(scratch + L"home-peak\\", url + "peak/", side == L"check");
    expectEnd(status);
    const SIZE_T peak = peakWorkingSet();
    // The figure means something only if the measure sees memory being used:
    // touch 32 MiB more than the peak so far and look again.
    std::vector<char> probe(peak + (32u << 20));
    for (std::size_t i = 0; i < probe.size(); i += 4096) probe[i] = 1;
    if (peakWorkingSet() < peak + (30u << 20)) die("the peak working set is not measured here");
    std::printf("%llu\n", static_cast<unsigned long long>(peak));
    return 0;
}

unsigned long long runSide(const wchar_t* side, const std::string& url, const std::wstring& scratch) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring out = scratch + L"peak-" + side + L".txt";
    std::wstring line = L"\"" + std::wstring(self) + L"\" --peak " + side + L" " + widen(url) +
                        L" \"" + scratch + L"\\\"";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        die("cannot start the peak side");
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(file);
    if (code != 0) die("the peak side failed");
    return std::strtoull(launcher::readFile(out).c_str(), nullptr, 10);
}

void figurePeak(const std::wstring& served, const std::string& url, const std::wstring& scratch) {
    publish(served, url, "peak", {{"content.pak", std::size_t(1) << 30}});
    const unsigned long long installing = runSide(L"install", url, scratch);
    const unsigned long long checking = runSide(L"check", url, scratch);
    const double mib = (static_cast<double>(installing) - static_cast<double>(checking)) / (1 << 20);
    std::printf("peak working set (1 GiB file): installing %.1f MiB, up-to-date check %.1f MiB,"
                " difference %.1f MiB (under 16)\n",
                installing / 1048576.0, checking / 1048576.0, mib);
    removeTree(scratch + L"home-peak\\");
}

std::wstring folderArgument(std::wstring s) {
    if (s.empty() || s.back() != L'\\') s += L'\\';
    return s;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;
    std::vector<std::wstring> args(argv, argv + argc);
    LocalFree(argv);
    HWND sink = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    launcher::writeStartup().window = sink;  // the worker's repaint requests land here unread

    if (args.size() == 5 && args[1] == L"--peak")
        return peakSide(args[2], launcher::toUtf8(args[3]), folderArgument(args[4]));
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: install_bench SERVED URL SCRATCH [ROUNDS [FIGURE...]]\n");
        return 2;
    }
    const std::wstring served = folderArgument(args[1]);
    std::string url = launcher::toUtf8(args[2]);
    if (url.empty() || url.back() != '/') url += '/';
    const std::wstring scratch = folderArgument(args[3]);
    const int rounds = args.size() >= 5 ? std::max(1, _wtoi(args[4].c_str())) : 3;
    makeFolders(scratch);

    std::vector<std::wstring> figures(args.begin() + std::min<std::size_t>(args.size(), 5), args.end());
    const auto wanted = [&figures](const wchar_t* name) {
        return figures.empty() || std::find(figures.begin(), figures.end(), name) != figures.end();
    };
    if (wanted(L"install")) figureInstall(served, url, scratch, rounds);
    std::fflush(stdout);
    // Proportional to the file count: the same ratio for ten times the files.
    if (wanted(L"check")) figureCheck(served, url, scratch, std::max(5, 3 * rounds), 10000);
    std::fflush(stdout);
    if (wanted(L"check")) figureCheck(served, url, scratch, std::max(3, rounds), 100000);
    std::fflush(stdout);
    if (wanted(L"peak")) figurePeak(served, url, scratch);
    std::fflush(stdout);
    if (wanted(L"flush")) figureFlush(served, url, scratch, rounds);
    return 0;
}
