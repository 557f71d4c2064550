// Protection against rollback: the highest sequence number accepted so far
// for each signed file of the server, kept in home + "sequences.txt", one
// "SEQUENCE PATH" line per file. Worker threads. A lock of its own, never
// taken by the window thread nor under `shared.lock()`, makes each
// check-and-record whole.
#pragma once

#include <cstdint>
#include <string>

namespace launcher {

// True when `sequence` is not lower than the highest accepted for `path`
// (the path requested from the server); it then becomes the highest. The file
// is rewritten (temporary file, then one replacing move) only when the number
// rises; a write that fails keeps the acceptance and the old file.
bool admitSequence(const std::string& path, std::uint64_t sequence);

// The highest sequence accepted for `path`, 0 for none. For tests and tools.
std::uint64_t acceptedSequence(const std::string& path);

}  // namespace launcher
