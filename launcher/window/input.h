// Everything the window does apart from painting: keys, clicks, the wheel,
// pointer moves, the two worker messages, and the commands they lead to.
// Window thread only. Commands hold `mutex` while they read or write shared
// state, never across a message box, a file access or a thread start.
#pragma once

#include <windows.h>

namespace launcher {

// The window procedure of the launcher's window.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Chooses row `index` (clamped to the list) and scrolls just enough to show it;
// reopens the notes for it when they are shown. Does nothing while `busy` or
// when the list is empty.
void select(int index);

// Sets `busy` and starts `play` with a copy of the selected row on a detached
// thread. Does nothing while `busy` or without a selection.
void startPlay(bool console);

// Ctrl+R: sets `busy` and the searching status, then starts `loadVersions` on
// a detached thread. Does nothing while `busy`.
void reload();

// Flips `keepOpen` and rewrites the settings file (silently on failure).
void toggleKeepOpen();

// Removes the selected installed version's folder after the user confirmed it
// in a message box, and updates or removes its row. Does nothing while `busy`,
// without a selection, or when the selected row is not installed.
void uninstallSelected();

}  // namespace launcher
