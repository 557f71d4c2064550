/*
 * Gives each test folders of its own below the run folder, and the file, wait and digest helpers
 * that work on them. ServedFolder and TempFolder take a name from uniqueName, clear and create
 * their folder, and remove it again in the destructor. What the server logged is read back from
 * log files inside the served folder, so it must be asked for while the ServedFolder lives.
 * Everything rests on SYLVARAN_TEST_RUN, without which runFolder throws.
 */
#include "tests/win32/support/test_env.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "launcher/core/files.h"

namespace testenv {

namespace {

// Turns each byte into one wide character, which is right for ASCII only.
std::wstring widenAscii(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// What follows the last backslash is not created, so a file's path can be passed whole:
// Z:\run\a\b.txt makes Z:\run and Z:\run\a. Folders that already exist make CreateDirectoryW fail,
// which is ignored.
void makeFolders(const std::wstring& path) {
    // Every prefix ending before a backslash, past the drive.
    for (std::size_t i = 3; i < path.size(); ++i)
        if (path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

// The launcher's own walk: it takes the long "\\?\" form, so a tree holding a
// path beyond MAX_PATH goes whole. (Wine's shell delete, given such a tree,
// was seen deleting entries of the current folder instead.)
void removeTree(const std::wstring& folder) {
    std::wstring path = folder;
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    launcher::deleteTree(path);
}

std::wstring toBackslashes(std::wstring s) {
    for (auto& c : s)
        if (c == L'/') c = L'\\';
    return s;
}

}  // namespace

// The bases end with a slash because ServedFolder::url appends the folder's name directly.
std::string httpBase() { return "http://127.0.0.1:18080/"; }
std::string httpsBase() { return "https://localhost:18443/"; }
std::string untrustedBase() { return "https://localhost:18444/"; }
std::string farHttpBase() { return "http://192.0.2.10:18080/"; }

// Accepts a Unix path as well, through Wine's Z: drive: /tmp/run becomes Z:\tmp\run\. A result of
// 1024 or more means that the value did not fit the buffer, and is refused like a missing one.
std::wstring runFolder() {
    wchar_t buffer[1024] = {};
    const DWORD n = GetEnvironmentVariableW(L"SYLVARAN_TEST_RUN", buffer, 1024);
    if (n == 0 || n >= 1024) throw std::runtime_error("SYLVARAN_TEST_RUN is not set: run scripts/test");
    std::wstring path = buffer;
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    path = toBackslashes(path);
    if (path.back() != L'\\') path += L'\\';
    return path;
}

// The path ends with a backslash, so makeFolders creates the folder itself and not just its
// parents.
ServedFolder::ServedFolder(const std::string& name) : name_(uniqueName(name)) {
    removeTree(path());
    makeFolders(path());
}

ServedFolder::~ServedFolder() { removeTree(path()); }

std::string ServedFolder::url() const { return url(httpBase()); }
std::string ServedFolder::url(const std::string& base) const { return base + name_ + "/"; }
std::wstring ServedFolder::path() const { return runFolder() + L"served\\" + widenAscii(name_) + L"\\"; }

void ServedFolder::put(const std::string& relative, const std::string& content) const {
    writeFile(path() + toBackslashes(widenAscii(relative)), content);
}

void ServedFolder::remove(const std::string& relative) const {
    DeleteFileW((path() + toBackslashes(widenAscii(relative))).c_str());
}

std::vector<std::string> ServedFolder::requests() const { return logLines(L"requests.log"); }

std::vector<std::string> ServedFolder::ranges() const { return logLines(L"ranges.log"); }

int ServedFolder::connections() const { return static_cast<int>(logLines(L"connections.log").size()); }

// Strips this folder's own prefix, so "/play-x-7-0/files/ab" is returned as "files/ab"; other
// lines stay whole. A log that does not exist reads as empty and gives no lines, hence zero
// connections.
std::vector<std::string> ServedFolder::logLines(const wchar_t* log) const {
    std::vector<std::string> lines;
    std::istringstream in(readWhole(path() + log));
    std::string line;
    const std::string prefix = "/" + name_ + "/";
    while (std::getline(in, line))
        lines.push_back(line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line);
    return lines;
}

TempFolder::TempFolder(const std::string& name)
    : path_(runFolder() + L"scratch\\" + widenAscii(uniqueName(name)) + L"\\") {
    removeTree(path_);
    makeFolders(path_);
}

TempFolder::~TempFolder() { removeTree(path_); }

// The process id separates test processes running at once, the counter separates calls within one:
// "play" in PlayTest.Starts may give "play-PlayTest-Starts-312-0". Characters that are not letters
// or digits, such as the slash in a parameterised test's name, become dashes to keep it a single
// path component.
std::string uniqueName(const std::string& stem) {
    static std::atomic<int> counter{0};
    std::string test = "x";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = std::string(info->test_suite_name()) + "-" + info->name();
    for (auto& c : test)
        if (!isalnum(static_cast<unsigned char>(c))) c = '-';
    return stem + "-" + test + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter++);
}

// Binary mode keeps line ends as given, so the digest of the file equals that of `content`.
void writeFile(const std::wstring& path, const std::string& content) {
    makeFolders(path);
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write a test file");
}

// A missing file and an empty one both give an empty string; exists tells them apart.
std::string readWhole(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// `folder` must end with a backslash, since the wildcard is appended directly. Sorting makes the
// result independent of the file system's order.
std::vector<std::wstring> entries(const std::wstring& folder) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") found.push_back(name);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    std::sort(found.begin(), found.end());
    return found;
}

// Windows handle values are multiples of four, so this probes every candidate below 0x10000 and
// counts those that GetHandleInformation accepts. Handles above that range are not counted; the
// number serves to compare before and after.
int handleCount() {
    int count = 0;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    return count;
}

// INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
// for read-only.
bool readOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

void markReadOnly(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY);
}

// The last call after the limit catches a condition that came true during the final sleep, and
// means `done` runs at least once even with a limit of zero.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// A plain SHA-256 (FIPS 180-4), so tests check the launcher's digests against
// something that does not share its code.
std::string sha256Hex(const std::string& data) {
    static const std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string m = data;
    // Taken from `data`, as the padding below lengthens `m`. "abc" is 24 bits: 3 bytes, the 0x80,
    // 52 zeros and the 8 length bytes fill one block of 64. With 56 bytes the length no longer
    // fits, and a second block follows.
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56) m += '\0';
    for (int i = 7; i >= 0; --i) m += static_cast<char>((bits >> (8 * i)) & 0xFF);
    // Defined only for n from 1 to 31, as a shift by 32 is undefined; the calls below use 2 to 25.
    auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::uint32_t w[64];
        // Big-endian words. The cast to uint8_t matters where char is signed: 0x80 would otherwise
        // widen to 0xFFFFFF80 and spoil the higher bytes.
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(std::uint8_t(m[block + 4 * i])) << 24) |
                   (std::uint32_t(std::uint8_t(m[block + 4 * i + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(m[block + 4 * i + 2])) << 8) |
                   std::uint32_t(std::uint8_t(m[block + 4 * i + 3]));
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's old value before that one is
            // overwritten, and `e` needs `d` before `d` becomes `c`.
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        // The sums wrap modulo 2^32 and carry over as the next block's starting state.
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Highest four bits first, so a word always gives eight digits, leading zeros included, and
    // the digest 64.
    for (std::uint32_t v : h)
        for (int i = 28; i >= 0; i -= 4) hex += digits[(v >> i) & 0xF];
    return hex;
}

bool unixLink(const std::wstring& target, const std::wstring& link) {
    const auto unixPath = [](std::wstring p) {
        if (p.compare(0, 2, L"Z:") == 0) p.erase(0, 2);
        for (auto& c : p)
            if (c == L'\\') c = L'/';
        while (p.size() > 1 && p.back() == L'/') p.pop_back();
        return p;
    };
    std::wstring line = L"/bin/ln -s " + unixPath(target) + L" " + unixPath(link);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // Wine's handle of a Unix process does not follow its end: wait for the link.
    return testenv::waitFor([&] {
        const DWORD attributes = GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    });
}

}  // namespace testenv
