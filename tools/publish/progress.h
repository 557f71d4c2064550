// The progress line of long work (hashing, copying, verifying) on stderr: on a
// terminal one line rewritten in place; otherwise (a CI log) one plain line
// every few seconds, so that a long run shows it is alive and a short one
// prints nothing. Called from the main thread only; it cannot fail.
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
    // Starts a line for `files` files of `bytes` bytes in all, headed by
    // `label` (such as "Calcul des empreintes").
    Progress(const std::string& label, std::uint64_t files, std::uint64_t bytes);
    // Clears the line, so that later messages start on a clean line.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void addBytes(std::uint64_t n);
    void fileDone();

private:
    void show(bool now);

    bool terminal_;
    std::string label_;
    std::uint64_t files_, bytes_;
    std::uint64_t filesDone_ = 0, bytesDone_ = 0;
    std::size_t shown_ = 0;
    std::chrono::steady_clock::time_point last_;  // of the last line shown (or the start)
};

}  // namespace publish
