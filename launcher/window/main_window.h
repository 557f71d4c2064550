// The launcher's one window: its class, its fixed 1000 x 520 client area (in
// logical pixels, scaled to the display's DPI), and the message loop. Window
// thread (the thread that runs WinMain).
#pragma once

#include <windows.h>

namespace launcher {

// Registers the class `windowClass` (of single_instance.h, which looks for it)
// with double clicks, icon group 1 of `startup.instance`, the arrow cursor, no
// background brush and `windowProc`, and creates the captioned, non-resizable
// window "Sylvaran - lanceur" whose client area is 1000 x 520 logical pixels
// at its DPI, with a fresh WindowState of its own. When that DPI is not
// `look`'s, makes the look for it first. Does not show it. Returns null when
// it cannot be made.
HWND createWindow();

// The DPI of the display `hwnd` is on, as the system tells a per-monitor aware
// program (Windows 10 1607 and later); elsewhere, or for a null `hwnd`, the
// system's DPI.
int windowDpi(HWND hwnd);

// WM_DPICHANGED: makes the look for `dpi`, moves and sizes `hwnd` to
// `suggested` (the system's rectangle for the new scale) and repaints it
// whole; the notes are laid out again at the next paint.
void changeDpi(HWND hwnd, int dpi, const RECT& suggested);

// Dispatches messages until the quit message (or an error) arrives.
void messageLoop();

}  // namespace launcher
