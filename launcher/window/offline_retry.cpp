/*
 * Keeps one window timer for the next automatic reload. catalogueLoaded sets or clears it after
 * each load, and offlineRetryDue either reloads or waits again when a worker is busy. The count in
 * `offlineFailures` picks the length of the pause.
 */
#include "launcher/window/offline_retry.h"

#include <random>

#include "launcher/core/state.h"
#include "launcher/window/input.h"

namespace launcher {

namespace {

// Seeded differently on every machine and in every process: the draws of
// launchers started together must differ.
std::uint32_t draw() {
    static std::minstd_rand generator = [] {
        LARGE_INTEGER now = {};
        QueryPerformanceCounter(&now);
        return std::minstd_rand(static_cast<std::uint32_t>(now.QuadPart) ^ GetCurrentProcessId() ^
                                static_cast<std::uint32_t>(GetTickCount64()));
    }();
    return static_cast<std::uint32_t>(generator());
}

void schedule(HWND hwnd, const WindowState& own) {
    SetTimer(hwnd, offlineRetryTimer, offlinePause(own.offlineFailures, startup.offlineRetry, draw()), nullptr);
}

}  // namespace

unsigned offlinePause(int failures, unsigned first, std::uint32_t random) {
    static const unsigned steps[] = {1, 2, 4, 10};
    const unsigned step = steps[failures < 0 ? 0 : failures > 3 ? 3 : failures];
    const unsigned long long base = static_cast<unsigned long long>(first) * step;
    // With `first` at 30000 and one earlier failure, the base is 60000 and the pause falls between
    // 48000 and 72000 ms.
    const unsigned permille = 800 + random % 401;  // 0.8 to 1.2
    return static_cast<unsigned>(base * permille / 1000);
}

void catalogueLoaded(HWND hwnd, WindowState& own, bool online) {
    KillTimer(hwnd, offlineRetryTimer);
    if (online) {
        own.offlineFailures = 0;
        return;
    }
    // Scheduled before the count goes up, so the first failure gets the shortest step; the count
    // stops at 3, the last step.
    schedule(hwnd, own);
    if (own.offlineFailures < 3) ++own.offlineFailures;
}

void offlineRetryDue(HWND hwnd, WindowState& own) {
    // A window timer repeats until killed, so without this it would fire again during the reload.
    KillTimer(hwnd, offlineRetryTimer);
    bool busy = false;
    {
        auto s = shared.lock();
        busy = s->busy;
    }
    if (busy) {
        schedule(hwnd, own);
        return;
    }
    reload(hwnd);
}

}  // namespace launcher
