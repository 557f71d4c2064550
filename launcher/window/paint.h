// The paint handler: the whole window composed off screen from the shared
// state and copied to the screen in one piece. Window thread only.
#pragma once

#include <windows.h>

#include "launcher/window/window_state.h"

namespace launcher {

// Draws the whole frame into `dc`, which must have a bitmap of the client
// area's size at `look.dpi` selected (1000 x 520 at 96), from the shared
// state, `look` and the window's own state.
// Holds the shared lock while it reads the shared state; when the notes are
// shown, first brings their layout in line with the text (laying out a new
// text without the lock) and stores its height in `own.notesHeight`. Status
// texts too long for their line lose their middle. Leaves the context's
// selections, colours and modes as it found them.
void composeFrame(HDC dc, WindowState& own);

// Composes the frame into an off-screen bitmap compatible with `target` and
// copies it to `target` at (0, 0). If the off-screen objects cannot be made,
// draws nothing.
void paintInto(HDC target, WindowState& own);

// The WM_PAINT branch of the window procedure: BeginPaint, paintInto, EndPaint.
void paint(HWND hwnd, WindowState& own);

}  // namespace launcher
