/*
 * Runs the notes panel from opening to painting. toggleNotes records the wanted version in the
 * shared state and starts loadNotes on a worker, which stores the text there and posts a repaint.
 * On the window thread, refreshNotesLayout turns that text into measured lines when it or the
 * scale has changed, and drawNotes paints the lines in view. The layout belongs to the window's
 * own state, so only the shared text needs the lock.
 */
#include "launcher/window/notes.h"

#include <thread>

#include "launcher/core/log.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/transfer/fetch_failure.h"
#include "launcher/trust/signed_file.h"
#include "launcher/window/draw.h"
#include "launcher/window/gdi.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "update/protocol.h"

namespace launcher {

void toggleNotes(HWND hwnd, WindowState& own) {
    std::string version;
    bool start = false;
    {
        // One lock covers the range check, the row read and the change of `notesFor` with `notes`,
        // so no worker can alter the rows or store a text in between.
        auto s = shared.lock();
        if (own.showNotes) {
            own.showNotes = false;
        } else if (s->selected >= 0 && s->selected < static_cast<int>(s->rows.size())) {
            own.showNotes = true;
            own.notesScroll = 0;
            s->notesFor = s->rows[s->selected].version.text;
            version = s->notesFor;
            s->notes = L"Chargement...";
            start = true;
        }
    }
    // Started after the lock is released; the thread gets its own copy of `version`.
    if (start) std::thread(loadNotes, version).detach();
    InvalidateRect(hwnd, nullptr, FALSE);
}

void loadNotes(std::string version) {
    std::string body;
    FetchError error;
    std::wstring text;
    // Refused notes show as missing ones.
    const Trust verdict = fetchSigned(baseUrl(), update::notesPath(version), body, error);
    const bool fetched = verdict == Trust::accepted;
    if (fetched && !body.empty()) text = fromUtf8(body);
    // A body that does not convert (not UTF-8 at all) would leave an empty panel.
    if (text.empty()) {
        // Refused notes, an accepted but empty body and a 404 count as none. An unreachable server
        // with any other error gives the "indisponibles" text.
        const bool none = verdict != Trust::unreachable ||
                          (error.kind == FetchKind::status && error.httpStatus == 404);
        text = none ? L"Pas de notes pour cette version." : L"Notes indisponibles pour le moment.";
        if (verdict != Trust::accepted)
            logEvent("notes de " + version + " non montrées : " +
                     (verdict == Trust::unreachable ? describe(error) : refusalOf(verdict, update::notesPath(version))));
    }
    auto s = shared.lock();
    // The panel may have been reopened for another version during the fetch; a late answer for the
    // old one is dropped here.
    if (s->notesFor == version) s->notes = text;
    // Posting does not wait for the window thread, so it cannot deadlock although the lock is
    // still held.
    PostMessageW(startup.window, repaintMessage, 0, 0);
}

void layOutNotes(HDC dc, const std::wstring& text, int right, NotesLayout& layout) {
    layout.text = text;
    layout.right = right;
    layout.lines.clear();
    const HGDIOBJ before = SelectObject(dc, look.boldFont);
    int y = 0;
    // Lines end at each "\n"; a last piece without one is a line too, but a
    // final "\n" makes no empty line after it.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        NotesLine line;
        line.start = start;
        line.length = end - start;
        // Steps over the newline. For a last piece without one, `start` ends past the size and the
        // loop stops.
        start = end + 1;
        // Drops the "\r" of a Windows line ending, so that a bare "\r\n" counts as an empty line
        // below.
        if (line.length > 0 && text[line.start + line.length - 1] == L'\r') --line.length;
        if (line.length == 0) {
            // An empty line leaves only a gap of 10 logical pixels and no entry in `lines`.
            y += scaled(10);
            continue;
        }
        line.bullet = text[line.start] == L'\u2022' || text[line.start] == L'-';
        SelectObject(dc, line.bullet ? look.smallFont : look.boldFont);
        // The box starts with no height; DT_CALCRECT draws nothing but moves its bottom to fit the
        // wrapped text, and the next line starts from there.
        line.box = RECT{scaled(line.bullet ? notesBulletLeft : notesHeadingLeft), y, right, y};
        DrawTextW(dc, text.c_str() + line.start, static_cast<int>(line.length), &line.box,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        y = line.box.bottom + scaled(line.bullet ? 2 : 4);
        layout.lines.push_back(line);
    }
    layout.height = y;
    SelectObject(dc, before);
}

void refreshNotesLayout(HDC dc, WindowState& own) {
    std::wstring changed;
    {
        auto s = shared.lock();
        // The right edge stands in for the DPI: 644 at 96 becomes 966 at 144, so a change of scale
        // forces a new layout even for the same text.
        if (own.notesLayout.right == scaled(notesClip.right) && own.notesLayout.text == s->notes) {
            own.notesHeight = unscaled(own.notesLayout.height, look.dpi);
            return;
        }
        changed = s->notes;
    }
    layOutNotes(dc, changed, scaled(notesClip.right), own.notesLayout);
    own.notesHeight = unscaled(own.notesLayout.height, look.dpi);
}

void drawNotes(HDC dc, const WindowState& own) {
    const NotesLayout& layout = own.notesLayout;
    const RECT band = scaled(notesClip);
    GdiObject clip(CreateRectRgn(band.left, band.top, band.right, band.bottom));
    if (clip) SelectClipRgn(dc, static_cast<HRGN>(clip.get()));
    // Boxes are laid out from y 0. At 96 DPI with a scroll of 100, `top` is 60, so a line at 120
    // is drawn at 180.
    const int top = scaled(notesClip.top - own.notesScroll);
    for (const NotesLine& line : layout.lines) {
        RECT r = line.box;
        OffsetRect(&r, 0, top);
        if (r.bottom <= band.top) continue;
        // Lines are stored from top to bottom, so the first one below the band ends the loop.
        if (r.top >= band.bottom) break;
        SelectObject(dc, line.bullet ? look.smallFont : look.boldFont);
        SetTextColor(dc, line.bullet ? ivory : amber);
        DrawTextW(dc, layout.text.c_str() + line.start, static_cast<int>(line.length), &r,
                  DT_WORDBREAK | DT_NOPREFIX);
    }
    // The clip must go before the indicator is drawn: its track starts at x 651, outside the band
    // that ends at 644.
    SelectClipRgn(dc, nullptr);

    // Where the view is, when the notes are taller than it: a thin thumb on a
    // faint track at the panel's right edge.
    const int height = unscaled(layout.height, look.dpi);
    // Compared in logical pixels, as notesThumb expects. Notes 540 high give a thumb of 135, half
    // the band.
    if (height > notesVisibleHeight) {
        veil(dc, notesTrack, sand, 40);
        veil(dc, notesThumb(height, own.notesScroll), sand, 200);
    }
}

}  // namespace launcher
