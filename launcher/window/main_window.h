// The launcher's one window: its class, its fixed 1000 x 520 client area, and
// the message loop. Window thread (the thread that runs WinMain).
#pragma once

#include <windows.h>

namespace launcher {

// Registers the class `windowClass` (of single_instance.h, which looks for it)
// with double clicks, icon group 1 of `startup.instance`, the arrow cursor, no
// background brush and `windowProc`, and creates the captioned, non-resizable window "Sylvaran - lanceur" whose client
// area is 1000 x 520, with a fresh WindowState of its own. Does not show it.
// Returns null when it cannot be made.
HWND createWindow();

// Dispatches messages until the quit message (or an error) arrives.
void messageLoop();

}  // namespace launcher
