// What the player reads while files download: bytes done and total, speed
// and time left, as one short French text, updated at most four times a
// second whatever the number of transfers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace launcher {

// "312 / 800 Mo · 13,5 Mo/s · 36 s" (Mo: 1,048,576 bytes; one decimal below
// 10 Mo). Without a speed yet (0), only the bytes. `waiting`: next to
// nothing arrives, and the time left reads "en attente du serveur…". Bytes
// taken from the disk instead of the network follow apart:
// " · 600 Mo repris du disque".
std::wstring transferText(unsigned long long done, unsigned long long total, double bytesPerSecond,
                          bool waiting = false, unsigned long long fromDisk = 0);

// Counts the bytes of every transfer (any thread) and tells when the text is
// due again. `add(0)` asks only whether it is due: called regularly while
// nothing arrives, the speed then falls to what really arrives.
class Meter {
public:
    // `already`: bytes of the total that are there before the first is added
    // (kept by an earlier run); they count as done, never as speed.
    explicit Meter(unsigned long long total, unsigned long long already = 0);
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // Adds n bytes. True for at most one caller every 250 ms: that caller
    // then shows `done()`, `text()`.
    bool add(unsigned long long n);
    // Counts n bytes taken from the disk instead of the network (a copy, a
    // patch's chunks): they leave the total and are shown apart. True as
    // for add.
    bool fromDisk(unsigned long long n);
    unsigned long long done() const { return done_; }
    unsigned long long reused() const { return reused_; }
    unsigned long long received() const { return done_ - already_; }  // added since the start
    unsigned long long total() const { return total_; }
    std::wstring text();

private:
    std::atomic<unsigned long long> total_;
    std::atomic<unsigned long long> reused_{0};
    std::atomic<unsigned long long> lastReuse_{0};  // when the disk last gave bytes (ms)
    const unsigned long long already_;
    std::atomic<unsigned long long> done_{0};
    std::atomic<unsigned long long> nextDue_;
    std::mutex lock_;  // the speed samples below
    static constexpr int samples = 9;  // two seconds of texts
    unsigned long long sampleTime_[samples] = {};
    unsigned long long sampleBytes_[samples] = {};
    int count_ = 0;
};

}  // namespace launcher
