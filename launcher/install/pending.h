// The pending list of a version folder (folder + pendingName, paths.h): the
// paths whose file a run may have changed without the record saying so yet,
// each with the entry it was to take (the content being placed, or for a
// deletion the recorded one). An entry is written, and flushed, before its
// temporary file is made or its file deleted; the record is rewritten from
// what was placed now and then; and the list goes once a run has completed.
// So whatever the moment a run is killed, the record and the list together
// name every file the launcher may have left, and the next run settles them
// against the disk before it reads the record. Worker threads; one run of a
// folder at a time.
#pragma once

#include <map>
#include <set>
#include <string>

#include "launcher/core/handles.h"
#include "update/manifest.h"

namespace launcher {

class PendingList {
public:
    // `folder` is the version folder in the "\\?\" form. Opens nothing yet.
    explicit PendingList(const std::wstring& folder);
    PendingList(const PendingList&) = delete;
    PendingList& operator=(const PendingList&) = delete;

    // Settles a list left by a run that did not complete against the disk and
    // the record `local`, then rewrites the record (`marker`) and the list so
    // that neither names a content the disk does not hold. For each entry:
    // a missing file leaves the record; a file of the entry's size when the
    // record says another size (or nothing) is the entry's content; a file of
    // the recorded size when the entry's size differs keeps the record; any
    // other file is of unknown content and is deleted (unless a folder on its
    // way is a link). False when the record or the list cannot be written.
    bool settle(update::Manifest& local, const std::wstring& marker);

    // Appends one entry and flushes it to the disk, creating the list on the
    // first one. False when it cannot be written: the caller must not change
    // that file then.
    bool note(const std::string& path, const update::File& file);

    // Every path the list names, from this run and the runs before it.
    const std::set<std::string>& paths() const { return paths_; }

    // True when this run made the list (none was there when it began).
    bool madeNow() const { return madeNow_; }

    // The last note failed for a full disk.
    bool diskFull() const { return diskFull_; }

    // Deletes the list (and its handle). False when it stays.
    bool remove();

private:
    const std::wstring path_;
    const std::wstring folder_;
    KernelHandle file_;
    std::set<std::string> paths_;
    bool madeNow_ = false;
    bool diskFull_ = false;
};

}  // namespace launcher
