// Shared by the benchmarks that time the install-and-play worker: runs `play`
// on its own thread, as the window starts it, while this thread takes the
// worker's posted repaint requests off its queue as the window would.
#pragma once

#include <windows.h>

#include <thread>
#include <utility>

#include "launcher/core/state.h"
#include "launcher/install/play.h"

namespace bench {

// Waits for the worker for at most `minutes`; false when it did not end.
inline bool runPlay(launcher::Row row, DWORD minutes) {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread([done](launcher::Row r) {
        launcher::play(std::move(r), false);
        SetEvent(done);
    }, std::move(row)).detach();
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(1, &done, FALSE, minutes * 60 * 1000, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        if (woke == WAIT_OBJECT_0) break;
        // The worker may still run: its event is left open for it.
        if (woke != WAIT_OBJECT_0 + 1) return false;
    }
    CloseHandle(done);
    return true;
}

}  // namespace bench
