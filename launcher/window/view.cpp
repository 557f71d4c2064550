/*
 * Turns the shared state into labels, colours and enabled flags, without drawing or changing that
 * state. latestRow and chosenRow return pointers into `s.rows`, good only while the list stays
 * unchanged. rowDetails takes the latest row from its caller, while columnOf looks up the chosen
 * one itself.
 */
#include "launcher/window/view.h"

#include "launcher/core/text.h"
#include "launcher/window/draw.h"
#include "launcher/window/layout.h"

namespace launcher {

const Row* latestRow(const Shared& s) {
    for (const Row& row : s.rows)
        if (row.published) return &row;
    return nullptr;
}

const Row* chosenRow(const Shared& s) {
    return s.selected >= 0 && s.selected < static_cast<int>(s.rows.size()) ? &s.rows[s.selected] : nullptr;
}

std::wstring rowDetails(const Row& row, const Row* latest, const std::string& serverVersion,
                        COLORREF& colour) {
    std::wstring details = row.installed ? L"installée" : row.unfinished ? L"incomplète" : L"non téléchargée";
    colour = amber;
    if (!serverVersion.empty()) {
        if (row.version.text == serverVersion) {
            details += L"  \u00B7  rejoint le serveur";
        } else {
            details += L"  \u00B7  ne rejoint pas le serveur";
            colour = grey;
        }
    }
    // Compared by text, not by address, and put in front last, so it leads whatever was appended
    // above.
    if (latest && row.version.text == latest->version.text) details = L"dernière  \u00B7  " + details;
    return details;
}

std::wstring serverLineText(const Shared& s) {
    return s.serverVersion.empty() ? std::wstring(L"Version du serveur inconnue")
                                   : L"Le serveur est en version " + widen(s.serverVersion);
}

ColumnView columnOf(const Shared& s, bool showNotes) {
    const Row* chosen = chosenRow(s);
    const bool canPlay = !s.busy && chosen;
    ColumnView view;
    view.chosen = chosen ? L"Version choisie : " + widen(chosen->version.text) : std::wstring();
    // With nothing chosen the label falls back to "Jouer", on a disabled button; `installed` takes
    // precedence over `unfinished`.
    const wchar_t* play = !chosen || chosen->installed ? L"Jouer"
                          : chosen->unfinished      ? L"Reprendre et jouer"
                                                    : L"Installer et jouer";
    view.play = {PLAY, play, true, canPlay};
    view.console = {PLAY_LOG, L"Jouer avec la console", false, canPlay};
    // `canPlay` comes first because it is false when `chosen` is null, which keeps the pointer
    // from being read.
    view.uninstall = {UNINSTALL, L"Désinstaller cette version", false,
                      canPlay && (chosen->installed || chosen->unfinished)};
    // The way back stays enabled even with no row chosen; neither form depends on `busy`.
    view.notes = showNotes ? ButtonView{CHANGES, L"Retour aux versions", false, true}
                           : ButtonView{CHANGES, L"Nouveautés", false, chosen != nullptr};
    return view;
}

}  // namespace launcher
