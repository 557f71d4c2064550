// Everything the window does apart from painting: keys, clicks, the wheel,
// pointer moves, the two worker messages, and the commands they lead to.
// Window thread only. Commands hold the shared lock while they read or write
// shared state, never across a message box, a file access or a thread start.
// `hwnd` is the launcher's window: repaints and message boxes go to it.
#pragma once

#include <windows.h>

#include "launcher/window/window_state.h"

namespace launcher {

// The window procedure of the launcher's window. The window owns the
// WindowState that createWindow hands it with WM_NCCREATE and deletes it with
// WM_NCDESTROY; a window made without one gets the default handling only.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The state owned by a window that windowProc serves; null for any other.
WindowState* windowStateOf(HWND hwnd);

// Chooses row `index` (clamped to the list) and scrolls just enough to show it;
// reopens the notes for it when they are shown. Does nothing while `busy` or
// when the list is empty.
void select(HWND hwnd, WindowState& own, int index);

// Sets `busy` and starts `play` with a copy of the selected row on a detached
// thread. Does nothing while `busy` or without a selection.
void startPlay(HWND hwnd, bool console);

// Ctrl+R: sets `busy` and the searching status, then starts `loadVersions` on
// a detached thread. Does nothing while `busy`.
void reload(HWND hwnd);

// Flips `keepOpen` and rewrites the settings file (silently on failure).
void toggleKeepOpen(HWND hwnd);

// Removes the selected installed or unfinished version's folder after the user
// confirmed it in a message box, and updates or removes its row. Does nothing
// while `busy`, without a selection, or when the selected row is neither.
void uninstallSelected(HWND hwnd);

}  // namespace launcher
