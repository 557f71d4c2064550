#include "launcher/window/paint.h"

#include <algorithm>
#include <string>

#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/window/draw.h"
#include "launcher/window/elide.h"
#include "launcher/window/gdi.h"
#include "launcher/window/layout.h"
#include "launcher/window/notes.h"

namespace launcher {

namespace {

void drawBackground(HDC dc, const Look& look) {
    if (!look.background) {
        // Without the picture the off-screen bitmap would show whatever it
        // happened to hold.
        PatBlt(dc, 0, 0, clientWidth, clientHeight, BLACKNESS);
        return;
    }
    MemoryDc source(dc);
    if (!source) return;
    Selection selected(source.get(), look.background);
    BitBlt(dc, 0, 0, clientWidth, clientHeight, source.get(), 0, 0, SRCCOPY);
}

// What a row's right-hand side says, and in which colour.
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
    if (latest && row.version.text == latest->version.text) details = L"dernière  \u00B7  " + details;
    return details;
}

void drawRows(HDC dc, const Shared& s, const WindowState& own, const Row* latest) {
    const Look& look = startup.look;
    const POINT mouse = own.mouse;
    const int count = static_cast<int>(s.rows.size());
    for (int i = 0; i < visibleRows && s.scroll + i < count; ++i) {
        const Row& row = s.rows[s.scroll + i];
        const RECT slot = slotRect(i);
        if (s.scroll + i == s.selected) {
            veil(dc, slot, white, 28);
            frame(dc, slot, white, 1);
        } else if (inside(slot, mouse.x, mouse.y)) {
            frame(dc, slot, bronze, 1);
        }
        text(dc, widen(row.version.text), RECT{rowVersionLeft, slot.top, slot.right, slot.bottom}, white,
             look.boldFont, 0);
        text(dc, widen(row.version.date), RECT{rowDateLeft, slot.top, slot.right, slot.bottom}, grey,
             look.smallFont, 0);
        COLORREF colour = amber;
        const std::wstring details = rowDetails(row, latest, s.serverVersion, colour);
        text(dc, details, RECT{slot.left, slot.top, rowDetailsRight, slot.bottom}, colour, look.smallFont,
             DT_RIGHT);
    }
    if (count > visibleRows) {
        const std::wstring counter = std::to_wstring(s.scroll + 1) + L"-" +
                                     std::to_wstring(std::min(s.scroll + visibleRows, count)) + L" sur " +
                                     std::to_wstring(count) + L"  (molette pour défiler)";
        text(dc, counter, listCounter, grey, look.smallFont, 0);
    }
}

void drawRightColumn(HDC dc, const Shared& s, const WindowState& own) {
    const Look& look = startup.look;
    const POINT mouse = own.mouse;
    const Row* chosen =
        s.selected >= 0 && s.selected < static_cast<int>(s.rows.size()) ? &s.rows[s.selected] : nullptr;
    const bool canPlay = !s.busy && chosen;
    text(dc, chosen ? L"Version choisie : " + widen(chosen->version.text) : std::wstring(), chosenLine, cream,
         look.bodyFont, 0);
    const wchar_t* play = !chosen || chosen->installed ? L"Jouer"
                          : chosen->unfinished      ? L"Reprendre et jouer"
                                                    : L"Installer et jouer";
    button(dc, PLAY, play, true, canPlay, mouse);
    button(dc, PLAY_LOG, L"Jouer avec la console", false, canPlay, mouse);
    button(dc, UNINSTALL, L"Désinstaller cette version", false,
           canPlay && (chosen->installed || chosen->unfinished), mouse);
    if (own.showNotes)
        button(dc, CHANGES, L"Retour aux versions", false, true, mouse);
    else
        button(dc, CHANGES, L"Nouveautés", false, chosen != nullptr, mouse);

    veil(dc, keepOpenBox, panel, 220);
    frame(dc, keepOpenBox, inside(keepOpenRow, mouse.x, mouse.y) ? white : bronze, 1);
    if (s.keepOpen) veil(dc, keepOpenTick, amber, 255);
    text(dc, L"Garder le lanceur ouvert", keepOpenLabel, ivory, look.smallFont, 0);
}

void drawProgress(HDC dc, float progress) {
    if (!(progress >= 0.0f)) return;
    veil(dc, progressTrack, panel, 220);
    const int right = progress > 1.0f ? progressTrack.right
                                      : progressTrack.left + static_cast<int>(progress * 920.0f);
    veil(dc, RECT{progressTrack.left, progressTrack.top, right, progressTrack.bottom}, amber, 255);
    frame(dc, progressTrack, bronze, 1);
}

}  // namespace

void composeFrame(HDC dc, WindowState& own) {
    const Look& look = startup.look;
    const int saved = SaveDC(dc);
    if (own.showNotes) refreshNotesLayout(dc, own);
    {
        auto lock = shared.lock();
        const Shared& s = *lock;
        SetBkMode(dc, TRANSPARENT);
        drawBackground(dc, look);
        title(dc, L"Sylvaran", titleAt.x, titleAt.y, look.titleFont, cream, 2, 2);
        title(dc, L"Jeu de rythme coopératif", taglineAt.x, taglineAt.y, look.taglineFont, sand, 1, 4);

        const Row* latest = nullptr;
        for (const Row& row : s.rows)
            if (row.published) {
                latest = &row;
                break;
            }
        if (!s.online && !s.busy)
            text(dc, elideMiddle(dc, look.smallFont, s.listFailure, offlineLine.right - offlineLine.left),
                 offlineLine, grey, look.smallFont, DT_RIGHT);
        text(dc,
             s.serverVersion.empty() ? std::wstring(L"Version du serveur inconnue")
                                     : L"Le serveur est en version " + widen(s.serverVersion),
             serverLine, ivory, look.smallFont, DT_RIGHT);

        veil(dc, LIST, panel, 200);
        frame(dc, LIST, bronze, 1);
        text(dc,
             own.showNotes ? L"Nouveautés de la version " + fromUtf8(s.notesFor) : std::wstring(L"Versions"),
             panelTitle, cream, look.boldFont, 0);
        if (own.showNotes)
            drawNotes(dc, own);
        else
            drawRows(dc, s, own, latest);

        drawRightColumn(dc, s, own);
        // The bytes, speed and time left of a download keep their place on
        // the right; the status gives way. Cut in the middle when too long:
        // the end holds the reason of a failure.
        const int width = statusLine.right - statusLine.left -
                          (s.transferText.empty() ? 0 : transferWidth);
        text(dc, elideMiddle(dc, look.smallFont, s.status, width), statusLine, ivory, look.smallFont, 0);
        if (!s.transferText.empty())
            text(dc, s.transferText, statusLine, ivory, look.smallFont, DT_RIGHT);
        drawProgress(dc, s.progress);
    }
    RestoreDC(dc, saved);
}

void paintInto(HDC target, WindowState& own) {
    MemoryDc memory(target);
    if (!memory) return;
    GdiObject bitmap(CreateCompatibleBitmap(target, clientWidth, clientHeight));
    if (!bitmap) return;
    Selection selected(memory.get(), bitmap.get());
    composeFrame(memory.get(), own);
    BitBlt(target, 0, 0, clientWidth, clientHeight, memory.get(), 0, 0, SRCCOPY);
}

void paint(HWND hwnd, WindowState& own) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) paintInto(dc, own);
    EndPaint(hwnd, &ps);
}

}  // namespace launcher
