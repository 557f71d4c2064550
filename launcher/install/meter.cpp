/*
 * Turns byte counts from concurrent transfers into one throttled status text. Transfers add to
 * atomic counters without a lock, and the call that finds the text due tells its caller to ask for
 * it. Building the text records a sample of time and bytes under the mutex, derives the speed from
 * the oldest and newest samples, and passes the figures to a stateless formatter.
 */
#include "launcher/install/meter.h"

#include <windows.h>

#include <cstdio>

namespace launcher {

namespace {

constexpr double mebibyte = 1048576.0;
constexpr unsigned long long period = 250;  // milliseconds between two texts
// Fewer bytes than this over the samples' two seconds: the server is what
// is awaited, and no time left can be told.
constexpr unsigned long long trickle = 1024;

std::wstring megabytes(unsigned long long bytes, bool decimal) {
    wchar_t text[32];
    if (decimal)
        std::swprintf(text, 32, L"%.1f", bytes / mebibyte);
    else
        std::swprintf(text, 32, L"%llu", bytes >> 20);
    std::wstring s = text;
    for (wchar_t& c : s)
        if (c == L'.') c = L',';  // French decimal comma
    return s;
}

// Units below the second one shown are dropped, not rounded: 3725 seconds gives "1 h 02 min".
std::wstring duration(unsigned long long seconds) {
    wchar_t text[32];
    if (seconds < 60)
        std::swprintf(text, 32, L"%llu s", seconds);
    else if (seconds < 3600)
        std::swprintf(text, 32, L"%llu min %02llu s", seconds / 60, seconds % 60);
    else
        std::swprintf(text, 32, L"%llu h %02llu min", seconds / 3600, seconds / 60 % 60);
    return text;
}

}  // namespace

std::wstring transferText(unsigned long long done, unsigned long long total, double bytesPerSecond,
                          bool waiting, unsigned long long fromDisk) {
    // The total alone picks the form of both figures, so they match: 3 MiB of 800 reads "3 / 800
    // Mo", not "3,0 / 800 Mo".
    const bool decimal = total < 10 * (1ull << 20);
    std::wstring text = megabytes(done, decimal) + L" / " + megabytes(total, decimal) + L" Mo";
    if (bytesPerSecond > 0.0 || waiting) {
        const unsigned long long speed = static_cast<unsigned long long>(bytesPerSecond);
        text += L" \u00B7 " + megabytes(speed, true) + L" Mo/s";
        const unsigned long long left = done < total ? total - done : 0;
        // The division is reached only when not waiting, and then the speed is above zero; adding
        // 0.5 rounds to the nearest second.
        text += L" \u00B7 " + (waiting ? std::wstring(L"en attente du serveur\u2026")
                                       : duration(static_cast<unsigned long long>(left / bytesPerSecond + 0.5)));
    }
    if (fromDisk > 0)
        text += L" \u00B7 " + megabytes(fromDisk, fromDisk < 10 * (1ull << 20)) + L" Mo repris du disque";
    return text;
}

Meter::Meter(unsigned long long total, unsigned long long already)
    : total_(total), already_(already), done_(already), nextDue_(GetTickCount64()) {}

bool Meter::fromDisk(unsigned long long n) {
    unsigned long long total = total_;
    // A failed exchange reloads `total`, so concurrent subtractions are not lost; the result stops
    // at 0 instead of wrapping.
    while (!total_.compare_exchange_weak(total, total > n ? total - n : 0)) {
    }
    reused_ += n;
    lastReuse_ = GetTickCount64();
    return add(0);
}

bool Meter::add(unsigned long long n) {
    done_ += n;
    const unsigned long long now = GetTickCount64();
    unsigned long long due = nextDue_;
    // Of several threads that read the same due time, only the first exchange succeeds: with 1000
    // due at 1010, one sets 1260 and the others get false.
    return now >= due && nextDue_.compare_exchange_strong(due, now + period);
}

std::wstring Meter::text() {
    std::lock_guard<std::mutex> hold(lock_);
    const unsigned long long now = GetTickCount64();
    const unsigned long long bytes = done_;
    // The speed over the last two seconds: steady, yet quick to follow.
    if (count_ == samples) {
        // Drops the oldest sample; nine samples 250 ms apart span eight gaps, hence two seconds.
        for (int i = 1; i < samples; ++i) {
            sampleTime_[i - 1] = sampleTime_[i];
            sampleBytes_[i - 1] = sampleBytes_[i];
        }
        --count_;
    }
    sampleTime_[count_] = now;
    sampleBytes_[count_] = bytes;
    ++count_;
    double speed = 0.0;
    if (count_ > 1 && now > sampleTime_[0])
        speed = (bytes - sampleBytes_[0]) * 1000.0 / static_cast<double>(now - sampleTime_[0]);
    // Bytes coming from the disk are no wait for the server.
    const bool waiting = count_ == samples && bytes - sampleBytes_[0] < trickle && bytes < total_ &&
                         now - lastReuse_ > now - sampleTime_[0];
    return transferText(bytes, total_, speed, waiting, reused_);
}

}  // namespace launcher
