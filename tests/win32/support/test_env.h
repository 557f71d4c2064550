// What the Win32 tests know of their run: the test server's addresses, a
// folder of its own on that server for each test, scratch folders, and bounded
// waiting. The run folder comes from SYLVARAN_TEST_RUN (a Linux path, reached
// under Wine through the Z: drive).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testenv {

// Base URLs of the test server, each ending with '/'.
std::string httpBase();       // http://127.0.0.1:18080/
std::string httpsBase();      // https://localhost:18443/ (authority trusted in the prefix)
std::string untrustedBase();  // https://localhost:18444/ (authority trusted by nobody)
// The same server's plain HTTP on an address that is not loopback, reachable
// only inside the test's network namespace; it logs to "far-requests.log".
std::string farHttpBase();    // http://192.0.2.10:18080/

// The Windows path of the run folder (ends with a backslash).
std::wstring runFolder();

// A fresh folder on the test server, removed when the object goes. Its files
// are served under url(); `put` writes one, creating folders on the way.
class ServedFolder {
public:
    explicit ServedFolder(const std::string& name);
    ~ServedFolder();
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    std::string url() const;                    // http base + name + '/'
    std::string url(const std::string& base) const;  // another base + name + '/'
    std::wstring path() const;                  // Windows path, ends with '\'
    void put(const std::string& relative, const std::string& content) const;
    void remove(const std::string& relative) const;
    // Real paths requested so far (without misbehaviour prefixes), in order.
    std::vector<std::string> requests() const;
    // Connections the server accepted whose first request was for this folder.
    int connections() const;
    // Range headers received, one "path header" line each (path as in requests()).
    std::vector<std::string> ranges() const;

private:
    std::vector<std::string> logLines(const wchar_t* log) const;
    std::string name_;
};

// A fresh scratch folder under the run folder, removed when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return path_; }  // ends with '\'

private:
    std::wstring path_;
};

// A name unique to this test process and test, for folders and keys.
std::string uniqueName(const std::string& stem);

// Writes a file (binary), creating its folders. Reads one whole ("" if absent).
void writeFile(const std::wstring& path, const std::string& content);
std::string readWhole(const std::wstring& path);
bool exists(const std::wstring& path);

// The names in `folder` (ends with a backslash), files and folders, without
// "." and "..", sorted; none when the folder is missing.
std::vector<std::wstring> entries(const std::wstring& folder);

// The read-only attribute of a file: whether it is set, and setting it.
bool readOnly(const std::wstring& path);
void markReadOnly(const std::wstring& path);

// Polls `done` every 20 ms until it holds or `limit` passes; returns its last answer.
bool waitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(20));

// Makes `link` a symbolic link to the folder `target` with the system's own
// ln, as a user of the machine could: Wine shows it as a reparse point (its
// CreateSymbolicLinkW makes nothing). Both are paths on the Z: drive, without
// spaces. True once the link shows.
bool unixLink(const std::wstring& target, const std::wstring& link);

// The kernel handles this process holds, found by asking after every possible
// handle value (Wine's GetProcessHandleCount always answers 0).
int handleCount();

// Lowercase hexadecimal SHA-256 computed independently of the launcher's code.
std::string sha256Hex(const std::string& data);

}  // namespace testenv
