// The Windows side of bench/network, run under Wine in the client's network
// namespace, one measure per process (so that a peak working set is its own
// and a run can be killed from outside):
//
//   network_bench play HOME URL VERSION
//       runs play for VERSION (not installed) with the data folder HOME and
//       the server URL, as the window would; prints "seconds S before B peak P"
//       (S the wall time of play, B the working set before it, once a first
//       HTTPS fetch has loaded what the catalogue would have, P the peak
//       working set at its end, both in bytes).
//   network_bench minimal URL FILE SIZE DIGEST
//       fetches URL into FILE with the least a program can do on the same
//       platform calls (one WinHTTP session, BCrypt SHA-256, WriteFile) and
//       checks SIZE and DIGEST; prints "seconds S".
//   network_bench sha256 FILE
//       one pass of the launcher's SHA-256 (BCrypt) over FILE, read in pieces
//       of 64 KiB: the floor of any check of a download; prints "seconds S".
//
// Exit code 2 on any failure, with a line on the standard error.
#include <windows.h>
#include <bcrypt.h>
#include <psapi.h>
#include <shellapi.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/run_play.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/install/play.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"

namespace {

using launcher::widen;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "network_bench: %s\n", why.c_str());
    std::fflush(stderr);
    ExitProcess(2);
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PROCESS_MEMORY_COUNTERS memory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

int playOnce(const std::wstring& home, const std::string& url, const std::string& version) {
    launcher::writeStartup().home = home;
    launcher::writeStartup().exeFolder = home;
    CreateDirectoryW(home.c_str(), nullptr);
    CreateDirectoryW((home + L"versions").c_str(), nullptr);
    const std::string cfg = "url=" + url + "\n";
    HANDLE f = CreateFileW((home + L"launcher.cfg").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (f == INVALID_HANDLE_VALUE || !WriteFile(f, cfg.data(), static_cast<DWORD>(cfg.size()), &written, nullptr))
        die("cannot write launcher.cfg");
    CloseHandle(f);
    launcher::Row row;
    row.version.text = version;
    row.published = true;
    launcher::shared.lock()->busy = true;

    // The launcher has fetched its catalogue over HTTPS before any install:
    // WinHTTP, TLS and the certificate store are loaded by then.
    std::string text;
    launcher::FetchError error;
    if (!launcher::httpText(url + "versions/" + version + ".txt", text, error)) die(launcher::describe(error));
    text.clear();
    text.shrink_to_fit();
    const SIZE_T before = memory().WorkingSetSize;
    const auto start = std::chrono::steady_clock::now();
    if (!bench::runPlay(row, 60)) die("play did not end");
    const double seconds = since(start);
    const SIZE_T peak = memory().PeakWorkingSetSize;
    // The versions hold no game: a run that placed everything ends there.
    const std::wstring status = launcher::shared.lock()->status;
    if (status != L"Échec : impossible de lancer sylva.exe")
        die("unexpected end of play: " + launcher::toUtf8(status));
    std::printf("seconds %.3f before %llu peak %llu\n", seconds, static_cast<unsigned long long>(before),
                static_cast<unsigned long long>(peak));
    return 0;
}

int minimal(const std::string& url, const std::wstring& file, unsigned long long size,
            const std::string& digest) {
    const std::wstring wide = widen(url);
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) die("bad URL");
    const auto start = std::chrono::steady_clock::now();
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = WinHttpConnect(session, host, parts.nPort, 0);
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr))
        die("request failed: " + std::to_string(GetLastError()));
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    HANDLE out = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) die("cannot write the file");
    std::vector<char> buffer(65536);
    unsigned long long received = 0;
    DWORD count = 0;
    while (WinHttpReadData(request, buffer.data(), 65536, &count) && count > 0) {
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(buffer.data()), count, 0);
        DWORD written = 0;
        WriteFile(out, buffer.data(), count, &written, nullptr);
        received += count;
    }
    FlushFileBuffers(out);
    CloseHandle(out);
    unsigned char sum[32];
    BCryptFinishHash(hash, sum, 32, 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    WinHttpCloseHandle(session);
    const double seconds = since(start);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : sum) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    if (received != size || text != digest) die("the minimal loop got other bytes");
    std::printf("seconds %.3f\n", seconds);
    return 0;
}

int hashOnce(const std::wstring& file) {
    HANDLE in = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) die("cannot read the file");
    const auto start = std::chrono::steady_clock::now();
    launcher::Sha256 hash;
    std::vector<char> buffer(65536);
    DWORD got = 0;
    while (ReadFile(in, buffer.data(), 65536, &got, nullptr) && got > 0) hash.add(buffer.data(), got);
    const std::string digest = hash.hex();
    const double seconds = since(start);
    CloseHandle(in);
    if (digest.empty()) die("no SHA-256");
    std::printf("seconds %.3f\n", seconds);
    return 0;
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

    if (args.size() == 5 && args[1] == L"play") {
        std::wstring home = args[2];
        if (home.back() != L'\\') home += L'\\';
        return playOnce(home, launcher::toUtf8(args[3]), launcher::toUtf8(args[4]));
    }
    if (args.size() == 6 && args[1] == L"minimal")
        return minimal(launcher::toUtf8(args[2]), args[3], std::strtoull(launcher::toUtf8(args[4]).c_str(), nullptr, 10),
                       launcher::toUtf8(args[5]));
    if (args.size() == 3 && args[1] == L"sha256") return hashOnce(args[2]);
    std::fprintf(stderr, "usage: network_bench play HOME URL VERSION | minimal URL FILE SIZE DIGEST | sha256 FILE\n");
    return 2;
}
