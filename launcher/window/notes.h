// The release-notes panel: opening and closing it, fetching the notes of the
// selected version, and laying them out inside the list panel.
#pragma once

#include <windows.h>

#include <string>

#include "launcher/core/state.h"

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

// Lays out and draws `s.notes` clipped to the visible band of the panel,
// scrolled by `own.notesScroll`, and stores the whole text's height in
// `own.notesHeight`. Window thread, inside the paint, with the lock held.
void drawNotes(HDC dc, const Shared& s, WindowState& own);

}  // namespace launcher
