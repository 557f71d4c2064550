// What the window says about the shared state, in words and flags: one
// definition for the paint and for the accessible object that screen readers
// read, so that both always tell the same. Window thread, holding the shared
// lock (the functions take the locked record).
#pragma once

#include <windows.h>

#include <string>

#include "launcher/core/state.h"

namespace launcher {

// The first published row (the list is newest first): "dernière"; or null.
const Row* latestRow(const Shared& s);

// The selected row, or null when none is.
const Row* chosenRow(const Shared& s);

// A row's right-hand words ("dernière  ·  installée  ·  rejoint le serveur"),
// and their colour: amber when the version joins the server (or the server's
// version is unknown), grey otherwise.
std::wstring rowDetails(const Row& row, const Row* latest, const std::string& serverVersion,
                        COLORREF& colour);

// The top right's server line.
std::wstring serverLineText(const Shared& s);

// One of the right column's buttons: where, what it says, how it is drawn.
struct ButtonView {
    RECT box;
    std::wstring label;
    bool primary = false;
    bool enabled = false;
};

// The right column: the chosen-version line and the four buttons, in the
// order they are drawn (play, console, uninstall, notes).
struct ColumnView {
    std::wstring chosen;  // empty when nothing is selected
    ButtonView play, console, uninstall, notes;
};
ColumnView columnOf(const Shared& s, bool showNotes);

}  // namespace launcher
