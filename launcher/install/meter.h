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
// nothing arrives, and the time left reads "en attente du serveur…".
std::wstring transferText(unsigned long long done, unsigned long long total, double bytesPerSecond,
                          bool waiting = false);

// Counts the bytes of every transfer (any thread) and tells when the text is
// due again. `add(0)` asks only whether it is due: called regularly while
// nothing arrives, the speed then falls to what really arrives.
class Meter {
public:
    explicit Meter(unsigned long long total);
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    // Adds n bytes. True for at most one caller every 250 ms: that caller
    // then shows `done()`, `text()`.
    bool add(unsigned long long n);
    unsigned long long done() const { return done_; }
    unsigned long long total() const { return total_; }
    std::wstring text();

private:
    const unsigned long long total_;
    std::atomic<unsigned long long> done_{0};
    std::atomic<unsigned long long> nextDue_;
    std::mutex lock_;  // the speed samples below
    static constexpr int samples = 9;  // two seconds of texts
    unsigned long long sampleTime_[samples] = {};
    unsigned long long sampleBytes_[samples] = {};
    int count_ = 0;
};

}  // namespace launcher
