// The window's look: the background picture and the five fonts, made for the
// window's DPI (at start-up, and again when the window moves to a display of
// another scale). Window thread only.
#pragma once

#include <windows.h>

#include "launcher/window/layout.h"

namespace launcher {

struct Look {
    int dpi = 96;                  // what the handles are made for
    HBITMAP background = nullptr;  // the picture at the window's size in pixels
    HFONT titleFont = nullptr;
    HFONT taglineFont = nullptr;
    HFONT bodyFont = nullptr;
    HFONT boldFont = nullptr;
    HFONT smallFont = nullptr;
};

// What the paint reads. Null handles at 96 until makeLook (or a test) fills it.
extern const Look& look;

// The writable view of `look`: makeLook, and tests while no window paints.
Look& writeLook();

// Logical pixels of the layout as pixels of `look`'s DPI.
inline int scaled(int logical) { return scaled(logical, look.dpi); }
inline RECT scaled(const RECT& r) { return scaled(r, look.dpi); }

// Makes `look` for `dpi`: the five fonts at their heights scaled to it, and
// the background picture at the window's size in pixels, from the picture
// drawn nearest to that scale (bitmap resource IDB_BACKGROUND of
// `startup.instance` at 96, the PNG resources IDR_BACKGROUND_144 and
// IDR_BACKGROUND_192 at 144 and 192),
// resized with a smooth filter when the scale is between them. Frees what an
// earlier call made (only that: tests may have put their own handles in).
// Needs COM on the thread for the PNG pictures; without them, or without COM,
// the 96 picture is resized. A missing picture or face leaves a null handle;
// drawing then goes on with whatever `look` holds.
void makeLook(int dpi);

// Which of the drawn pictures (96, 144 or 192) suits `dpi` best: the nearest
// in scale, the larger on a tie, since shrinking keeps more detail than
// enlarging. Only among those `available` says are there (96 always is).
int pictureDpiFor(int dpi, bool (*available)(int pictureDpi));

}  // namespace launcher
