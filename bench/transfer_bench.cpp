// The transfer benchmark's Windows side (bench/transfer runs it under Wine).
//
//   transfer_bench speed URL SIZE ROUNDS FILE DIGEST
//       fetches URL (SIZE bytes whose SHA-256 is DIGEST) ROUNDS times through
//       the launcher's path (install of FILE: its temporary file, the hash on
//       the way, the flush and the move) and as often through a minimal loop written directly on
//       WinHTTP, BCrypt and WriteFile, alternating; prints the median
//       throughput of each and their ratio.
//   transfer_bench memory launcher|minimal URL SIZE FILE DIGEST
//       fetches URL once by one of the two paths and prints the process's peak
//       working set.
//
// Every fetch is checked (size and digest); a wrong one ends the run with 1.
#include <windows.h>
#include <bcrypt.h>
#include <psapi.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/core/text.h"
#include "launcher/install/installer.h"
#include "launcher/transfer/http.h"
#include "launcher/transfer/sha256.h"

namespace {

struct Outcome {
    bool ok = false;
    unsigned long long size = 0;
    std::string digest;
};

HANDLE createOutput(const std::wstring& file) {
    return CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// What the installer does with a file: install, which fetches base +
// "files/" + digest into a temporary file beside FILE while hashing it, checks
// size and digest, flushes it and moves it over FILE. The server's generated
// body (/_/gen/SIZE) ignores the path that follows it.
Outcome launcherPath(const std::string& url, const std::wstring& file, unsigned long long size,
                     const std::string& digest) {
    Outcome out;
    const std::size_t slash = file.rfind(L'\\');
    const std::wstring folder = file.substr(0, slash + 1);
    const std::string name = launcher::toUtf8(file.substr(slash + 1));
    std::string error;
    out.ok = launcher::install(url + "/", folder, name, update::File{digest, size},
                               [&out](unsigned long long n) { out.size += n; }, error);
    if (!out.ok) {
        std::fprintf(stderr, "launcher path: %s\n", error.c_str());
        return out;
    }
    out.digest = digest;  // install checked it
    return out;
}

// The least a program can do for the same job, straight on the system calls.
Outcome minimalLoop(const std::string& url, const std::wstring& file) {
    Outcome out;
    const std::wstring wide = launcher::widen(url);
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) return out;

    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    HANDLE output = createOutput(file);
    HINTERNET session = WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    HINTERNET connection = session ? WinHttpConnect(session, host, parts.nPort, 0) : nullptr;
    HINTERNET request =
        connection ? WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
                   : nullptr;
    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (request && hash && output != INVALID_HANDLE_VALUE &&
        WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
        WinHttpReceiveResponse(request, nullptr) &&
        WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX) &&
        status == 200) {
        std::vector<unsigned char> buffer(65536);
        for (;;) {
            DWORD count = 0;
            if (!WinHttpReadData(request, buffer.data(), 65536, &count)) break;
            if (count == 0) {
                out.ok = true;
                break;
            }
            BCryptHashData(hash, buffer.data(), count, 0);
            DWORD written = 0;
            if (!WriteFile(output, buffer.data(), count, &written, nullptr) || written != count) break;
            out.size += count;
        }
    }
    if (request) WinHttpCloseHandle(request);
    if (connection) WinHttpCloseHandle(connection);
    if (session) WinHttpCloseHandle(session);
    // On the disk before it counts, as install makes sure before its move.
    if (out.ok && output != INVALID_HANDLE_VALUE && !FlushFileBuffers(output)) out.ok = false;
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    unsigned char digest[32] = {};
    if (hash && BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0))) {
        static const char digits[] = "0123456789abcdef";
        for (unsigned char byte : digest) {
            out.digest += digits[byte >> 4];
            out.digest += digits[byte & 0x0F];
        }
    }
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    return out;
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

bool checked(const char* name, const Outcome& out, unsigned long long size, const std::string& digest) {
    if (out.ok && out.size == size && out.digest == digest) return true;
    std::fprintf(stderr, "%s: wrong fetch (ok %d, %llu bytes, digest %s)\n", name, out.ok ? 1 : 0,
                 out.size, out.digest.c_str());
    return false;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int speed(const std::string& url, unsigned long long size, int rounds, const std::wstring& file,
          const std::string& digest) {
    std::vector<double> launcherTimes;
    std::vector<double> minimalTimes;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so that neither always runs on a warmer system.
        for (int turn = 0; turn < 2; ++turn) {
            const bool launcherTurn = (round + turn) % 2 == 0;
            const double start = seconds();
            const Outcome out = launcherTurn ? launcherPath(url, file, size, digest) : minimalLoop(url, file);
            const double elapsed = seconds() - start;
            DeleteFileW(file.c_str());
            if (!checked(launcherTurn ? "launcher path" : "minimal loop", out, size, digest)) return 1;
            (launcherTurn ? launcherTimes : minimalTimes).push_back(elapsed);
        }
    }
    const double mib = static_cast<double>(size) / (1024.0 * 1024.0);
    const double launcherRate = mib / median(launcherTimes);
    const double minimalRate = mib / median(minimalTimes);
    std::printf("size: %.0f MiB, rounds: %d (median of each)\n", mib, rounds);
    std::printf("launcher path (install: temporary file, hash, flush, move): %8.1f MiB/s\n", launcherRate);
    std::printf("minimal loop (WinHTTP + BCrypt + WriteFile):  %8.1f MiB/s\n", minimalRate);
    const double ratio = launcherRate / minimalRate;
    std::printf("ratio launcher/minimal: %.3f (target >= 0.9: %s)\n", ratio, ratio >= 0.9 ? "met" : "NOT met");
    return 0;
}

int memory(const std::string& which, const std::string& url, unsigned long long size,
           const std::wstring& file, const std::string& digest) {
    const Outcome out = which == "minimal" ? minimalLoop(url, file) : launcherPath(url, file, size, digest);
    DeleteFileW(file.c_str());
    if (!checked(which.c_str(), out, size, digest)) return 1;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 1;
    std::printf("%-8s %4llu MiB file: peak working set %.1f MiB\n", which.c_str(), size >> 20,
                static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "speed")
        return speed(args[1], std::strtoull(args[2].c_str(), nullptr, 10), std::atoi(args[3].c_str()),
                     launcher::fromUtf8(args[4]), args[5]);
    if (args.size() == 6 && args[0] == "memory")
        return memory(args[1], args[2], std::strtoull(args[3].c_str(), nullptr, 10),
                      launcher::fromUtf8(args[4]), args[5]);
    std::fprintf(stderr, "usage: transfer_bench speed URL SIZE ROUNDS FILE DIGEST\n"
                         "       transfer_bench memory launcher|minimal URL SIZE FILE DIGEST\n");
    return 2;
}
