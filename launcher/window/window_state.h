// The window thread's own values: the window owns one WindowState (see
// main_window.h), and the paint and input code take it as a parameter. Nothing
// here is shared with the workers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/window/accessible.h"

namespace launcher {

// One line of laid-out notes: where it is in `NotesLayout::text`, its box
// (y counted from the top of the text), and its kind.
struct NotesLine {
    std::size_t start = 0;
    std::size_t length = 0;
    RECT box = {};
    bool bullet = false;
};

// The notes as the panel lays them out, in window pixels, kept from paint to
// paint until the text or the width changes (as it does with the DPI).
struct NotesLayout {
    std::wstring text;  // the notes this layout is of
    int right = 0;      // where lines wrap; 0 before the first layout
    std::vector<NotesLine> lines;
    int height = 0;     // of the whole text
};

struct WindowState {
    POINT mouse = {-1, -1};  // the pointer in client pixels; (-1, -1) outside
    bool showNotes = false;  // the list panel shows the release notes
    int notesScroll = 0;     // logical pixels of the notes scrolled out at the top
    int notesHeight = 0;     // logical height of the whole laid-out notes, set by the paint
    NotesLayout notesLayout;
    int wheelRest = 0;       // wheel delta not yet worth a step (precision touchpads)
    int offlineFailures = 0; // catalogue loads in a row that ended offline (offline_retry.h)
    AccessibleScene announced;  // what screen readers were last told (accessible.h)
};

}  // namespace launcher
