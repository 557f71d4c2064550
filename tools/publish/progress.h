// The progress line of long work (hashing, copying, verifying): one line on
// stderr, rewritten in place, only when stderr is a terminal. Called from the
// main thread only; it cannot fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace publish {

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
    std::chrono::steady_clock::time_point last_;
};

}  // namespace publish
