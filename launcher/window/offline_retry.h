// Trying the versions list again by itself while the launcher is offline.
// After each load that could not use the list, the window waits a pause that
// grows (30 s, then 1, 2 and 5 minutes, and 5 minutes from then on), each
// drawn with random jitter so that the many launchers that lost the server at
// the same moment do not all come back at the same second, then reloads as
// Ctrl+R does. A load that ends online starts the sequence again. A retry
// never starts while a worker runs: it waits one more pause. Window thread.
#pragma once

#include <windows.h>

#include <cstdint>

#include "launcher/window/window_state.h"

namespace launcher {

// The window's timer for the retry (its WM_TIMER id).
constexpr UINT_PTR offlineRetryTimer = 1;

// The pause in milliseconds after `failures` loads in a row that ended
// offline (0 for the first): `first` times 1, 2, 4, then 10 for ever, each
// scaled by a factor of 0.8 to 1.2 drawn from `random`.
unsigned offlinePause(int failures, unsigned first, std::uint32_t random);

// catalogueMessage: schedules the next try after a load that ended offline,
// or clears the sequence after one that ended online.
void catalogueLoaded(HWND hwnd, WindowState& own, bool online);

// The retry timer went off: reloads unless a worker runs, when it waits again.
void offlineRetryDue(HWND hwnd, WindowState& own);

}  // namespace launcher
