// The release-notes panel: opening and closing it, fetching the notes of the
// selected version, and laying them out inside the list panel.
#pragma once

#include <windows.h>

#include <string>

#include "launcher/window/window_state.h"

namespace launcher {

// Opens the panel for the selected row (nothing happens when no row is
// selected) or closes it, then repaints `hwnd`. Opening shows "Chargement..."
// and starts `loadNotes` on a detached thread; nothing is cached between
// openings. Window thread.
void toggleNotes(HWND hwnd, WindowState& own);

// Body of a detached worker: fetches baseUrl() + "versions/" + version + ".md"
// and stores its text in `notes` if `notesFor` still names `version`. A
// missing (404) or empty file gives "Pas de notes pour cette version."; any
// other failure (no connection, another status, a cut or oversized answer)
// "Notes indisponibles pour le moment.". Posts a repaint request to
// `startup.window`.
void loadNotes(std::string version);

// Lays `text` out as the panel shows it, lines wrapped at x `right`,
// measured in `dc` with the panel's fonts, into `layout` (from y 0), in
// pixels of `look.dpi`.
void layOutNotes(HDC dc, const std::wstring& text, int right, NotesLayout& layout);

// Brings `own.notesLayout` in line with the shared notes (and `look.dpi`) and
// stores the text's height in `own.notesHeight`, in logical pixels. The notes are copied under the lock only
// when they differ from the layout's, and laid out after it is released, so
// that a long text is measured once, without keeping workers waiting. Window
// thread, not holding the lock.
void refreshNotesLayout(HDC dc, WindowState& own);

// Draws `own.notesLayout` clipped to the visible band of the panel, scrolled
// by `own.notesScroll`, only the lines in sight; and, for notes taller than
// the band, the scroll indicator at the panel's right edge. Window thread,
// inside the paint.
void drawNotes(HDC dc, const WindowState& own);

}  // namespace launcher
