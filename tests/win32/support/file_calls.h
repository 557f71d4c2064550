// Records the file calls that this program's own code makes (the launcher
// library is linked into each test), by pointing its import table's entries
// for CreateFileW, FlushFileBuffers, MoveFileExW, DeleteFileW and
// RemoveDirectoryW at recorders that call the real functions. Calls made from
// inside system DLLs (the C runtime's file streams, for instance) are not seen,
// nor those of a function that this program never imports.
// Lets a test check the order in which data reaches the disk and the path forms
// the code uses, which the file system under Wine does not show.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testenv {

struct FileCall {
    enum Kind { create, flush, move, remove, removeFolder } kind;
    std::wstring path;  // as passed; for flush the path the handle was opened with
    std::wstring to;    // move only
};

// Records from construction to destruction (one at a time per process); the
// calls of every thread are kept in the order they were made. `before`, when
// given, is called with each call before it is made (on the calling thread):
// a test helper can end its process at a chosen moment.
class FileCalls {
public:
    explicit FileCalls(std::function<void(const FileCall&)> before = nullptr);
    // As above, and WriteFile on a handle opened on a path for which
    // `failWrite` gives an error code fails with that code, writing nothing.
    FileCalls(std::function<void(const FileCall&)> before, std::function<unsigned long(const std::wstring&)> failWrite);
    ~FileCalls();
    FileCalls(const FileCalls&) = delete;
    FileCalls& operator=(const FileCalls&) = delete;

    std::vector<FileCall> calls() const;
};

}  // namespace testenv
