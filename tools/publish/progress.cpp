#include "tools/publish/progress.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace publish {

namespace {

using Clock = std::chrono::steady_clock;

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// Sizes as the launcher writes them: whole "Mo" (of 1 048 576 bytes), with one
// decimal (a French comma) while the whole is under 10 Mo.
std::string megabytes(std::uint64_t bytes, bool decimal) {
    if (!decimal) return std::to_string(bytes >> 20) + " Mo";
    const std::uint64_t tenths = (bytes * 10 + (1 << 19)) >> 20;
    return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " Mo";
}

// The one phase under way and what the line shows, shared with the clock
// thread under `mutex`.
struct Line {
    std::mutex mutex;
    std::condition_variable wake;
    std::chrono::milliseconds interval{5000};
    bool terminal = false;
    bool active = false;
    bool plainShown = false;  // a plain line was printed in this run
    bool stopping = false;
    std::string label;
    std::uint64_t files = 0, bytes = 0, filesDone = 0, bytesDone = 0;
    std::size_t shown = 0;     // width of the terminal line
    Clock::time_point last;    // of the last line printed (or the phase's start on a terminal)

    std::string text() const {
        const bool decimal = bytes < 10 * (std::uint64_t(1) << 20);
        const unsigned percent = bytes == 0 ? 100u : static_cast<unsigned>(bytesDone * 100 / bytes);
        return label + " : " + std::to_string(percent) + " %  (" + std::to_string(filesDone) +
               "/" + std::to_string(files) + " fichiers, " + megabytes(bytesDone, decimal) +
               " sur " + megabytes(bytes, decimal) + ")";
    }

    // Under `mutex`.
    void printPlain(Clock::time_point t) {
        std::fprintf(stderr, "%s\n", text().c_str());
        std::fflush(stderr);
        last = t;
        plainShown = true;
    }

    void printTerminal(Clock::time_point t) {
        std::string line = text();
        const std::size_t length = line.size();
        if (length < shown) line += std::string(shown - length, ' ');
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        if (length > shown) shown = length;
        last = t;
    }

    // Under `mutex`: the line after a change, if it is due.
    void update(bool now) {
        const Clock::time_point t = Clock::now();
        if (!terminal) {
            if (interval.count() > 0 && t - last >= interval) printPlain(t);
        } else if (now || t - last >= std::chrono::milliseconds(100)) {
            printTerminal(t);  // a few updates a second are enough to read and cost nothing
        }
    }
};

Line& line() {
    static Line shared;
    return shared;
}

// Writes the plain line while a phase makes no call back for a whole
// interval (a long flush or move). Started with the first plain phase; ended
// and joined at exit.
class ClockThread {
public:
    ClockThread() : thread_([] { run(); }) {}
    ~ClockThread() {
        {
            std::lock_guard<std::mutex> hold(line().mutex);
            line().stopping = true;
        }
        line().wake.notify_all();
        thread_.join();
    }

private:
    static void run() {
        Line& l = line();
        std::unique_lock<std::mutex> hold(l.mutex);
        while (!l.stopping) {
            const Clock::time_point due = l.last + l.interval;
            if (l.active && Clock::now() >= due) l.printPlain(Clock::now());
            l.wake.wait_until(hold, l.active ? l.last + l.interval : Clock::now() + l.interval);
        }
    }
    std::thread thread_;
};

}  // namespace

void setProgressInterval(std::chrono::milliseconds interval) {
    std::lock_guard<std::mutex> hold(line().mutex);
    line().interval = interval;
}

Progress::Progress(const std::string& label, std::uint64_t files, std::uint64_t bytes) {
    Line& l = line();
    {
        std::lock_guard<std::mutex> hold(l.mutex);
        l.terminal = stderrIsTerminal();
        l.active = true;
        l.label = label;
        l.files = files;
        l.bytes = bytes;
        l.filesDone = l.bytesDone = 0;
        const Clock::time_point t = Clock::now();
        if (l.terminal) {
            l.printTerminal(t);
        } else if (l.interval.count() > 0) {
            // A run long enough to have shown a line names each phase it starts.
            if (l.plainShown && (files > 0 || bytes > 0)) l.printPlain(t);
            else if (l.last == Clock::time_point()) l.last = t;
        }
    }
    if (!l.terminal && l.interval.count() > 0) {
        static ClockThread clock;
        l.wake.notify_all();
    }
}

Progress::~Progress() {
    Line& l = line();
    std::lock_guard<std::mutex> hold(l.mutex);
    l.active = false;
    if (!l.terminal || l.shown == 0) return;
    // Blanks rather than terminal escapes: every console understands them.
    std::fprintf(stderr, "\r%s\r", std::string(l.shown, ' ').c_str());
    std::fflush(stderr);
    l.shown = 0;
}

void Progress::addBytes(std::uint64_t n) {
    std::lock_guard<std::mutex> hold(line().mutex);
    line().bytesDone += n;
    line().update(false);
}

void Progress::fileDone() {
    std::lock_guard<std::mutex> hold(line().mutex);
    Line& l = line();
    ++l.filesDone;
    l.update(l.filesDone == l.files);
}

}  // namespace publish
