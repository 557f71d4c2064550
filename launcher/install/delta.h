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
class Sha256;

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

// Writes bytes `from` to file.size of the content `file` names into `out`
// (open for writing, its file pointer at `from`; bytes before it already fed
// to `hash`), feeding each byte to `hash` as it is written: chunks that the
// `sources` hold are copied from them, the others fetched from base +
// "files/" + digest by byte ranges on `session`, retried as the session says.
// `progress` is told every piece, fetched (`fromDisk` false) or copied, and
// returns false to stop. Worker thread; memory in proportion to the index's
// group table and the chunks of the groups that changed, never to the file.
// True when every byte was written: the caller then checks the digest. False
// (`report.why` says why: no index, an index refused, no chunk in common, a
// server that does not answer ranges as asked, a cut range after its retries,
// a local file that changed, a failed write, stopped) when the caller must
// fetch the file whole; `out` then holds any bytes.
bool patchFromLocal(HttpSession& session, const std::string& base, const update::File& file,
                    const std::vector<LocalSource>& sources, HANDLE out, Sha256& hash,
                    unsigned long long from,
                    const std::function<bool(unsigned long long n, bool fromDisk)>& progress,
                    PatchReport& report);

}  // namespace launcher
