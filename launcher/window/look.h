// The window's look: the background picture and the five fonts, made once at
// start-up and kept until the process ends. Window thread only.
#pragma once

#include <windows.h>

namespace launcher {

struct Look {
    HBITMAP background = nullptr;
    HFONT titleFont = nullptr;
    HFONT taglineFont = nullptr;
    HFONT bodyFont = nullptr;
    HFONT boldFont = nullptr;
    HFONT smallFont = nullptr;
};

// What the paint reads. Null handles until makeLook (or a test) fills it.
extern const Look& look;

// The writable view of `look`: makeLook, and tests while no window paints.
Look& writeLook();

// Loads bitmap resource 2 of `startup.instance` as the background and makes
// the five fonts of `look`. Start-up only, before the window exists. A
// missing picture or face leaves a null handle; drawing then goes on with
// whatever `look` holds.
void makeLook();

}  // namespace launcher
