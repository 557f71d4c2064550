// The release-notes panel: opening and closing it, fetching the notes of the
// selected version, and laying them out inside the list panel.
#pragma once

#include <windows.h>

#include <string>

namespace launcher {

// Opens the panel for the selected row (nothing happens when no row is
// selected) or closes it, then repaints. Opening shows "Chargement..." and
// starts `loadNotes` on a detached thread; nothing is cached between openings.
// Window thread.
void toggleNotes();

// Body of a detached worker: fetches baseUrl() + "versions/" + version + ".md"
// and stores its text in `notes` if `notesFor` still names `version`. A
// missing (404) or empty file gives "Pas de notes pour cette version."; any
// other failure (no connection, another status, a cut or oversized answer)
// "Notes indisponibles pour le moment.". Posts a repaint request.
void loadNotes(std::string version);

// Lays out and draws `notes` clipped to the visible band of the panel,
// scrolled by `notesScroll`, and stores the whole text's height in
// `notesHeight`. Window thread, inside the paint, with `mutex` held.
void drawNotes(HDC dc);

}  // namespace launcher
