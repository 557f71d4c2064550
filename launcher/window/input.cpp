/*
 * Turns the main window's messages into actions: the window procedure finds the state attached to
 * the window and routes mouse, wheel, keyboard and screen reader requests to handlers, which
 * change that state or the shared one and ask for a repaint. The shared state is read and written
 * under its lock, held for short blocks and let go before another handler that locks is called.
 * Playing and reloading run on detached threads; the busy flag, set before they start, turns away
 * further requests while it stays set.
 */
#include "launcher/window/input.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/catalogue/catalogue.h"
#include "launcher/core/settings.h"
#include "launcher/core/state.h"
#include "launcher/transfer/http.h"
#include "launcher/core/text.h"
#include "launcher/install/play.h"
#include "launcher/install/removal.h"
#include "launcher/window/accessible.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "launcher/window/main_window.h"
#include "launcher/window/notes.h"
#include "launcher/window/offline_retry.h"
#include "launcher/window/paint.h"

namespace launcher {

namespace {

void repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// When `high` is below `low`, `low` wins.
int clampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// A click (or the second click of a double click) at client (x, y).
void click(HWND hwnd, WindowState& own, int x, int y, bool twice) {
    // The layout's rectangles as painted: in window pixels at the look's DPI.
    const auto across = [y](const RECT& r) { return y >= scaled(r.top) && y < scaled(r.bottom); };
    if (x >= scaled(columnLeft) && x < scaled(columnRight)) {
        if (across(CHANGES))
            toggleNotes(hwnd, own);
        else if (across(PLAY))
            startPlay(hwnd, false);
        else if (across(PLAY_LOG))
            startPlay(hwnd, true);
        else if (across(keepOpenRow))
            toggleKeepOpen(hwnd);
        else if (across(UNINSTALL))
            uninstallSelected(hwnd);
        // A click in the column ends here even when it falls between two controls, so it cannot
        // reach the list.
        return;
    }
    if (own.showNotes) return;
    for (int slot = 0; slot < visibleRows; ++slot) {
        if (!inside(scaled(slotRect(slot)), x, y)) continue;
        int index;
        {
            auto s = shared.lock();
            index = s->scroll + slot;
            // Slots below the end of a short list hold no row.
            if (index >= static_cast<int>(s->rows.size())) return;
        }
        select(hwnd, own, index);
        // startPlay plays whatever is selected, so the row has to be selected first.
        if (twice) startPlay(hwnd, false);
        return;
    }
}

void wheel(HWND hwnd, WindowState& own, int delta) {
    // Precision touchpads send small parts of a notch: they add up to whole
    // steps, and a turn of direction starts again from nothing.
    if ((own.wheelRest > 0 && delta < 0) || (own.wheelRest < 0 && delta > 0)) own.wheelRest = 0;
    // With WHEEL_DELTA at 120, three parts of 50 add up to 150: one step is taken and 30 stays for
    // the next message. The division rounds towards zero, so the other direction works alike.
    own.wheelRest += delta;
    const int steps = own.wheelRest / WHEEL_DELTA;
    own.wheelRest -= steps * WHEEL_DELTA;
    auto s = shared.lock();
    // A positive delta moves towards the top, by 40 per step in the notes and one row per step in
    // the list. The inner max keeps the upper limit at 0 when the content is shorter than its
    // view.
    if (own.showNotes)
        own.notesScroll =
            clampTo(own.notesScroll - 40 * steps, 0, std::max(0, own.notesHeight - notesVisibleHeight));
    else
        s->scroll =
            clampTo(s->scroll - steps, 0, std::max(0, static_cast<int>(s->rows.size()) - visibleRows));
    repaint(hwnd);
}

void key(HWND hwnd, WindowState& own, WPARAM code) {
    if (code == VK_UP) {
        // The lock is a temporary that ends with this statement, before select takes it again. An
        // index past either end is fine, as select clamps it.
        const int index = shared.lock()->selected - 1;
        select(hwnd, own, index);
    } else if (code == VK_DOWN) {
        const int index = shared.lock()->selected + 1;
        select(hwnd, own, index);
    } else if (code == VK_RETURN) {
        startPlay(hwnd, false);
    } else if (code == 'R' && GetKeyState(VK_CONTROL) < 0) {
        reload(hwnd);
    } else if (code == VK_ESCAPE && own.showNotes) {
        // While the notes are open Escape only closes them; it takes another press to cancel a
        // download.
        toggleNotes(hwnd, own);  // closes the panel
    } else if (code == VK_ESCAPE) {
        // Stops the downloads of the install-and-play worker, if any: it
        // then reports the cancel itself.
        auto s = shared.lock();
        if (s->transfer) s->transfer->cancel();
    }
}

// What a screen reader's default action asks for: a row chosen, or a
// control's command, run as a click in the middle of it would.
void accessibleAction(HWND hwnd, WindowState& own, LONG child, int row) {
    if (child == listChild) {
        select(hwnd, own, row);
        return;
    }
    const RECT* box = child == notesButtonChild ? &CHANGES
                      : child == playChild      ? &PLAY
                      : child == consoleChild   ? &PLAY_LOG
                      : child == keepOpenChild  ? &keepOpenRow
                      : child == uninstallChild ? &UNINSTALL
                                                : nullptr;
    // The texts and the progress bar have no command, so a request on them does nothing.
    if (!box) return;
    const RECT r = scaled(*box);
    // click compares with scaled rectangles, so the point is taken from a scaled one too. Going
    // through click keeps both routes under the same checks.
    click(hwnd, own, (r.left + r.right) / 2, (r.top + r.bottom) / 2, false);
}

// Client coordinates can be negative, for instance on a captured drag past the left edge: the cast
// turns 0xFFFF into -1, not 65535.
int signedLow(LPARAM value) { return static_cast<short>(LOWORD(value)); }
int signedHigh(LPARAM value) { return static_cast<short>(HIWORD(value)); }

}  // namespace

void select(HWND hwnd, WindowState& own, int index) {
    {
        auto s = shared.lock();
        if (s->busy || s->rows.empty()) return;
        index = clampTo(index, 0, static_cast<int>(s->rows.size()) - 1);
        s->selected = index;
        // Scrolls just far enough to show the row. With 5 visible rows, say, choosing index 9 at
        // scroll 2 gives the range 5 to 9, hence scroll 5; choosing index 3 at scroll 5 gives 0 to
        // 3, hence 3.
        s->scroll = clampTo(s->scroll, std::max(0, index - (visibleRows - 1)), index);
    }
    if (own.showNotes) {
        // Cleared first so that toggleNotes takes the panel for closed and opens it again, now
        // that the selection has changed.
        own.showNotes = false;
        toggleNotes(hwnd, own);
    }
    repaint(hwnd);
}

void startPlay(HWND hwnd, bool console) {
    Row row;
    {
        auto s = shared.lock();
        if (s->busy || s->selected < 0 || s->selected >= static_cast<int>(s->rows.size())) return;
        // Set under the same lock as the test above, so two requests cannot both pass it.
        s->busy = true;
        // The worker gets its own copy, since the rows may be changed or erased while it runs.
        row = s->rows[s->selected];
    }
    std::thread(play, std::move(row), console).detach();
    repaint(hwnd);
}

void reload(HWND hwnd) {
    {
        auto s = shared.lock();
        if (s->busy) return;
        s->busy = true;
        s->status = L"Recherche des versions...";
    }
    // Handling this message also tells screen readers of the change, besides repainting.
    PostMessageW(hwnd, repaintMessage, 0, 0);
    std::thread(loadVersions).detach();
}

void toggleKeepOpen(HWND hwnd) {
    bool value;
    {
        auto s = shared.lock();
        s->keepOpen = !s->keepOpen;
        // Copied out so that the setting is saved without holding the lock.
        value = s->keepOpen;
    }
    saveKeepOpen(value);
    repaint(hwnd);
}

void uninstallSelected(HWND hwnd) {
    std::string version;
    {
        auto s = shared.lock();
        if (s->busy || s->selected < 0 || s->selected >= static_cast<int>(s->rows.size()) ||
            !(s->rows[s->selected].installed || s->rows[s->selected].unfinished))
            return;
        // The version's text, not the index, identifies the row from here on: the message box runs
        // its own message loop, so the list and the selection can change while the question is
        // open.
        version = s->rows[s->selected].version.text;
    }
    const std::wstring v = widen(version);
    const std::wstring question = L"Désinstaller la version " + v + L" ? Tes réglages restent.";
    if (MessageBoxW(hwnd, question.c_str(), L"Sylvaran", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;

    const VersionRemoval removal = removeVersion(version);
    {
        auto s = shared.lock();
        std::vector<Row>& rows = s->rows;
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.version.text == version; });
        if (row != rows.end()) {
            row->installed = removal.installed;
            row->unfinished = removal.unfinished;
            // A row that is neither on disk nor published leaves the list; a published one stays,
            // with its flags updated.
            if (!removal.installed && !removal.unfinished && !row->published) {
                rows.erase(row);
                const int n = static_cast<int>(rows.size());
                // Erasing the last of 4 rows while it is selected moves the selection from 3 to 2;
                // erasing the only row gives -1, no selection.
                s->selected = std::min(s->selected, n - 1);
                s->scroll = clampTo(s->scroll, 0, std::max(0, n - visibleRows));
            }
        }
    }
    if (!removal.gone())
        setStatus(L"Impossible de désinstaller " + v + L" : ferme d'abord le jeu.", -1.0f);
    else
        setStatus(L"Version " + v + L" désinstallée.", -1.0f);
}

// Null until WM_NCCREATE has stored the state, and again once WM_NCDESTROY has cleared it.
WindowState* windowStateOf(HWND hwnd) {
    return reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowState* own = windowStateOf(hwnd);
    if (message == WM_NCCREATE && !own) {
        // Handed over by createWindow; from here on the window owns it.
        auto* handed = static_cast<std::unique_ptr<WindowState>*>(
            reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        if (handed) {
            // release() empties the creator's pointer, so the state is deleted once, in
            // WM_NCDESTROY.
            own = handed->release();
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(own));
        }
    }
    // The few messages before WM_NCCREATE, and a window made without a state.
    if (!own) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCDESTROY:
        // Cleared before the delete, so that a later lookup finds null and not a freed state.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete own;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        paint(hwnd, *own);
        announceChanges(hwnd, *own);
        return 0;
    case WM_GETOBJECT: {
        bool handled = false;
        const LRESULT result = answerGetObject(hwnd, wParam, lParam, handled);
        return handled ? result : DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case accessibleActionMessage:
        accessibleAction(hwnd, *own, static_cast<LONG>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_ERASEBKGND:
        // Claims the background is erased, which spares the window a flash before each paint.
        return 1;
    case WM_KEYDOWN:
        key(hwnd, *own, wParam);
        return 0;
    case WM_MOUSEMOVE:
        own->mouse = POINT{signedLow(lParam), signedHigh(lParam)};
        // The look of a button depends on the pointer, so a move needs a new paint.
        repaint(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        click(hwnd, *own, signedLow(lParam), signedHigh(lParam), false);
        return 0;
    case WM_LBUTTONDBLCLK:
        // A quick second press arrives as this message in place of WM_LBUTTONDOWN, so it must
        // reach click as well or fast clicks on a control would be lost.
        click(hwnd, *own, signedLow(lParam), signedHigh(lParam), true);
        return 0;
    case WM_MOUSEWHEEL:
        wheel(hwnd, *own, static_cast<short>(HIWORD(wParam)));
        return 0;
    case WM_DPICHANGED:
        // Windows passes the new DPI in `wParam` and the rectangle it suggests for the window in
        // `lParam`.
        changeDpi(hwnd, LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case repaintMessage:
        InvalidateRect(hwnd, nullptr, FALSE);
        announceChanges(hwnd, *own);
        return 0;
    case catalogueMessage:
        catalogueLoaded(hwnd, *own, wParam != 0);
        return 0;
    case WM_TIMER:
        if (wParam == offlineRetryTimer) offlineRetryDue(hwnd, *own);
        return 0;
    case closeMessage:
        // DestroyWindow works only on the thread that made the window; a posted message brings the
        // request here.
        DestroyWindow(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace launcher
