/*
 * Keeps the highest sequence number seen for each path in a small text store. Both public
 * functions take the same lock and read the store afresh, so no record is cached between calls.
 * Only admitSequence writes, and it writes back the other records it read along with the one it
 * raised.
 */
#include "launcher/trust/sequences.h"

#include <map>
#include <mutex>

#include "launcher/core/files.h"
#include "launcher/core/state.h"
#include "update/lines.h"
#include "update/numbers.h"

namespace launcher {

namespace {

std::mutex& storeLock = *new std::mutex;

std::wstring storePath() { return startup.home + L"sequences.txt"; }

// The records; a line that does not read is skipped (only the launcher writes
// this file).
std::map<std::string, std::uint64_t> readStore() {
    std::map<std::string, std::uint64_t> records;
    const std::string text = readFile(storePath());
    update::LineReader lines(text);
    std::string line;
    while (lines.next(line)) {
        const std::size_t space = line.find(' ');
        std::uint64_t value = 0;
        // The split is at the first space, so a path may hold spaces itself: "12 a b.txt" gives 12
        // for "a b.txt".
        if (space == std::string::npos || space + 1 == line.size() ||
            !update::parseDecimal(std::string_view(line).substr(0, space), 18, value))
            continue;
        std::uint64_t& kept = records[line.substr(space + 1)];
        // Of two lines for one path the higher number wins, whatever their order.
        if (value > kept) kept = value;
    }
    return records;
}

}  // namespace

bool admitSequence(const std::string& path, std::uint64_t sequence) {
    std::lock_guard<std::mutex> lock(storeLock);
    std::map<std::string, std::uint64_t> records = readStore();
    // A path not seen before starts at 0 here, so a first sequence of 0 is admitted without a
    // write.
    std::uint64_t& highest = records[path];
    if (sequence < highest) return false;
    if (sequence == highest) return true;
    highest = sequence;
    std::string text;
    for (const auto& record : records)
        if (record.second > 0) text += std::to_string(record.second) + " " + record.first + "\n";
    replaceFile(storePath(), text);
    return true;
}

std::uint64_t acceptedSequence(const std::string& path) {
    std::lock_guard<std::mutex> lock(storeLock);
    const std::map<std::string, std::uint64_t> records = readStore();
    const auto found = records.find(path);
    return found == records.end() ? 0 : found->second;
}

}  // namespace launcher
