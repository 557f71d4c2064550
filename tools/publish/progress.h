// The progress line of long work (hashing, copying, flushing, moving,
// verifying) on stderr, headed by the name of the phase: on a terminal one
// line rewritten in place; otherwise (a CI log) one plain line at least every
// few seconds through every phase, even one blocked in a single long call
// (a clock thread writes it), so that a long run shows it is alive and a
// short one prints nothing. Once a run has printed a plain line, each new
// phase also prints one as it starts. Progress objects are made and updated
// on the main thread; the clock thread only reads them under a lock. It
// cannot fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace publish {

// How often a plain line is written when stderr is not a terminal; 0 for
// never. 5 seconds unless set.
void setProgressInterval(std::chrono::milliseconds interval);

class Progress {
public:
    // Starts the phase `label` (such as "Calcul des empreintes") of `files`
    // files of `bytes` bytes in all. One phase at a time.
    Progress(const std::string& label, std::uint64_t files, std::uint64_t bytes);
    // Ends the phase; on a terminal, clears the line so that later messages
    // start on a clean line.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void addBytes(std::uint64_t n);
    void fileDone();
};

}  // namespace publish
