// Building a changed big file from the bytes already on the disk: the new
// content's chunk index (update/chunk_index.h) says which chunks make it; the
// chunks a local copy holds are copied from it, the others fetched by byte
// ranges. The caller hashes and checks the result as any download, and fetches
// the file whole when this cannot be done.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "update/manifest.h"

namespace launcher {

class HttpSession;

// A local file that may hold chunks of the new content.
struct LocalSource {
    std::wstring path;
    // The content its record says it holds ("" when no record vouches for
    // it: it is then read and cut to find its chunks).
    std::string sha256;
    unsigned long long size = 0;  // the recorded size (with a record)
};

// What a patch did, for the log and the meter.
struct PatchReport {
    unsigned long long fetched = 0;  // bytes from the network, indexes included
    unsigned long long reused = 0;   // bytes copied from local files
    std::size_t chunksFetched = 0;
    std::size_t chunksReused = 0;
    std::string why;  // when it gave up: why (French, for the log)
};

// The caller's part in patching one file as it is placed (install,
// installer.h): the older copies, the connections it may use, where the
// bytes copied from the disk are told (false stops; empty: the progress of
// the transfer is told), and what became of it.
struct Patching {
    std::vector<LocalSource> sources;
    unsigned connections = 1;
    std::function<bool(unsigned long long)> reused;
    bool tried = false;  // a patch was attempted
    bool built = false;  // and made the file
    PatchReport report;
};

// Hands bytes `from` to file.size of the content `file` names to `write`, in
// order (the caller holds the bytes before `from`, and hashes all it is
// given): chunks that the `sources` hold are copied from them, the others
// fetched from base + "files/" + digest by byte ranges on `session`, retried
// as the session says, on up to `connections` connections at once (index
// parts all at once, short ranges fetched ahead while the bytes before them
// are copied). `progress` is told every piece before it is written,
// fetched (`fromDisk` false) or copied, and returns false to stop; `write`
// returns false when it cannot take a piece. Worker thread; memory in
// proportion to the index's group table and the chunks of the groups that
// changed (of the whole file, for a source read and cut), never to the
// file's bytes. True when every byte was handed over: the caller then checks
// the digest. False (`report.why` says why: no index, an index refused, no
// chunk in common, a server that does not answer ranges as asked, a range
// cut after its retries, a local file that changed, a failed write, stopped)
// when the caller must fetch the file whole; `write` may have had any bytes.
bool patchFromLocal(HttpSession& session, const std::string& base, const update::File& file,
                    const std::vector<LocalSource>& sources, unsigned long long from, unsigned connections,
                    const std::function<bool(char const* data, unsigned long long n)>& write,
                    const std::function<bool(unsigned long long n, bool fromDisk)>& progress,
                    PatchReport& report);

}  // namespace launcher
