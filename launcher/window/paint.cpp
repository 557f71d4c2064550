/*
 * Draws the launcher's window from back to front: background, titles, server line, list panel with
 * versions or notes, right column, then status and progress. paint brackets paintInto with
 * BeginPaint and EndPaint; paintInto has composeFrame fill an off-screen bitmap, then copies it
 * once. composeFrame holds the shared lock while it draws and passes the locked record to its
 * helpers. Rectangles go to the drawing helpers in logical units, while direct GDI sizes, text
 * widths and pointer tests go through scaled.
 */
#include "launcher/window/paint.h"

#include <algorithm>
#include <string>

#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/window/draw.h"
#include "launcher/window/elide.h"
#include "launcher/window/gdi.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "launcher/window/notes.h"
#include "launcher/window/view.h"

namespace launcher {

namespace {

void drawBackground(HDC dc) {
    if (!look.background) {
        // Without the picture the off-screen bitmap would show whatever it
        // happened to hold.
        PatBlt(dc, 0, 0, scaled(clientWidth), scaled(clientHeight), BLACKNESS);
        return;
    }
    MemoryDc source(dc);
    if (!source) return;
    // Declared after `source`, so it is destroyed first, while that context still exists.
    Selection selected(source.get(), look.background);
    BitBlt(dc, 0, 0, scaled(clientWidth), scaled(clientHeight), source.get(), 0, 0, SRCCOPY);
}

// The width of `r` in window pixels, where texts are measured.
int pixelWidth(const RECT& r) { return scaled(r.right) - scaled(r.left); }

void drawRows(HDC dc, const Shared& s, const WindowState& own, const Row* latest) {
    const POINT mouse = own.mouse;
    const int count = static_cast<int>(s.rows.size());
    for (int i = 0; i < visibleRows && s.scroll + i < count; ++i) {
        const Row& row = s.rows[s.scroll + i];
        const RECT slot = slotRect(i);
        // Selection wins over hover: the selected row gets no bronze frame under the pointer.
        if (s.scroll + i == s.selected) {
            veil(dc, slot, white, 28);
            frame(dc, slot, white, 1);
        } else if (inside(scaled(slot), mouse.x, mouse.y)) {
            frame(dc, slot, bronze, 1);
        }
        text(dc, widen(row.version.text), RECT{rowVersionLeft, slot.top, slot.right, slot.bottom}, white,
             look.boldFont, 0);
        text(dc, widen(row.version.date), RECT{rowDateLeft, slot.top, slot.right, slot.bottom}, grey,
             look.smallFont, 0);
        COLORREF colour = amber;
        // Kept out of the text call's arguments: rowDetails also writes `colour`, and C++ does not
        // fix the order in which arguments are evaluated.
        const std::wstring details = rowDetails(row, latest, s.serverVersion, colour);
        text(dc, details, RECT{slot.left, slot.top, rowDetailsRight, slot.bottom}, colour, look.smallFont,
             DT_RIGHT);
    }
    if (count > visibleRows) {
        // Counts from 1 and stops at the list's end: if visibleRows were 8, a scroll of 5 in 12
        // rows would read "6-12 sur 12".
        const std::wstring counter = std::to_wstring(s.scroll + 1) + L"-" +
                                     std::to_wstring(std::min(s.scroll + visibleRows, count)) + L" sur " +
                                     std::to_wstring(count) + L"  (molette pour défiler)";
        text(dc, counter, listCounter, grey, look.smallFont, 0);
    }
}

void drawRightColumn(HDC dc, const Shared& s, const WindowState& own) {
    const POINT mouse = own.mouse;
    const ColumnView column = columnOf(s, own.showNotes);
    text(dc, column.chosen, chosenLine, cream, look.bodyFont, 0);
    for (const ButtonView* b : {&column.play, &column.console, &column.uninstall, &column.notes})
        button(dc, b->box, b->label, b->primary, b->enabled, mouse);

    veil(dc, keepOpenBox, panel, 220);
    // The pointer is tested against keepOpenRow, though it is the box that lights up.
    frame(dc, keepOpenBox, inside(scaled(keepOpenRow), mouse.x, mouse.y) ? white : bronze, 1);
    if (s.keepOpen) veil(dc, keepOpenTick, amber, 255);
    text(dc, L"Garder le lanceur ouvert", keepOpenLabel, ivory, look.smallFont, 0);
}

void drawProgress(HDC dc, float progress) {
    // Written as a negation so that NaN is turned away along with negative values; neither draws
    // even the empty track. Above 1 the bar is full. Otherwise the width is truncated: 0.5 of a
    // 301 wide track starting at 20 ends at 20 + 150 = 170.
    if (!(progress >= 0.0f)) return;
    veil(dc, progressTrack, panel, 220);
    const int right = progress > 1.0f ? progressTrack.right
                                      : progressTrack.left + static_cast<int>(progress * (progressTrack.right - progressTrack.left));
    veil(dc, RECT{progressTrack.left, progressTrack.top, right, progressTrack.bottom}, amber, 255);
    frame(dc, progressTrack, bronze, 1);
}

}  // namespace

void composeFrame(HDC dc, WindowState& own) {
    const int saved = SaveDC(dc);
    if (own.showNotes) refreshNotesLayout(dc, own);
    {
        // Held to the end of this block: `s`, and `latest`, which points into its rows, may be
        // used only that long.
        auto lock = shared.lock();
        const Shared& s = *lock;
        SetBkMode(dc, TRANSPARENT);
        drawBackground(dc);
        title(dc, L"Sylvaran", titleAt.x, titleAt.y, look.titleFont, cream, 2, 2);
        title(dc, L"Jeu de rythme coopératif", taglineAt.x, taglineAt.y, look.taglineFont, sand, 1, 4);

        const Row* latest = latestRow(s);
        if (!s.online && !s.busy)
            text(dc, elideMiddle(dc, look.smallFont, s.listFailure, pixelWidth(offlineLine)),
                 offlineLine, grey, look.smallFont, DT_RIGHT);
        text(dc, serverLineText(s), serverLine, ivory, look.smallFont, DT_RIGHT);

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
        const int width = pixelWidth(statusLine) - (s.transferText.empty() ? 0 : scaled(transferWidth));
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
    const int width = scaled(clientWidth), height = scaled(clientHeight);
    // Made from `target`, not `memory`: a new memory context holds a monochrome bitmap, and one
    // compatible with it would have no colours.
    GdiObject bitmap(CreateCompatibleBitmap(target, width, height));
    if (!bitmap) return;
    // Destroyed before `bitmap` and `memory`; GDI does not delete a bitmap that is still selected.
    Selection selected(memory.get(), bitmap.get());
    composeFrame(memory.get(), own);
    BitBlt(target, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
}

void paint(HWND hwnd, WindowState& own) {
    PAINTSTRUCT ps;
    // BeginPaint validates the update region, so even when paintInto draws nothing, no further
    // WM_PAINT comes until something invalidates the window again.
    HDC dc = BeginPaint(hwnd, &ps);
    if (dc) paintInto(dc, own);
    EndPaint(hwnd, &ps);
}

}  // namespace launcher
