#include "tools/publish/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace publish {

namespace {

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

std::chrono::milliseconds plainInterval(5000);

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1 << 19)) >> 20) + " Mio";
}

}  // namespace

void setProgressInterval(std::chrono::milliseconds interval) { plainInterval = interval; }

Progress::Progress(const std::string& label, std::uint64_t files, std::uint64_t bytes)
    : terminal_(stderrIsTerminal()), label_(label), files_(files), bytes_(bytes),
      last_(std::chrono::steady_clock::now()) {
    show(true);
}

Progress::~Progress() {
    if (!terminal_ || shown_ == 0) return;
    // Blanks rather than terminal escapes: every console understands them.
    std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
    std::fflush(stderr);
}

void Progress::addBytes(std::uint64_t n) {
    bytesDone_ += n;
    show(false);
}

void Progress::fileDone() {
    ++filesDone_;
    show(filesDone_ == files_);
}

void Progress::show(bool now) {
    const auto t = std::chrono::steady_clock::now();
    if (!terminal_) {
        // A log keeps every line: none at the start or the end, one per interval.
        if (plainInterval.count() == 0 || t - last_ < plainInterval) return;
    } else if (!now && t - last_ < std::chrono::milliseconds(100)) {
        return;  // a few updates a second are enough to read and cost nothing
    }
    last_ = t;
    const unsigned percent =
        bytes_ == 0 ? 100u : static_cast<unsigned>(bytesDone_ * 100 / bytes_);
    std::string line = label_ + " : " + std::to_string(percent) + " %  (" +
                       std::to_string(filesDone_) + "/" + std::to_string(files_) +
                       " fichiers, " + mebibytes(bytesDone_) + " sur " + mebibytes(bytes_) +
                       ")";
    if (!terminal_) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        return;
    }
    const std::size_t length = line.size();
    if (length < shown_) line += std::string(shown_ - length, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    if (length > shown_) shown_ = length;
}

}  // namespace publish
