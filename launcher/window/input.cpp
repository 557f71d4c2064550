#include "launcher/window/input.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/catalogue/catalogue.h"
#include "launcher/core/paths.h"
#include "launcher/core/settings.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/install/play.h"
#include "launcher/window/layout.h"
#include "launcher/window/notes.h"
#include "launcher/window/paint.h"

namespace launcher {

namespace {

void repaint() { InvalidateRect(window, nullptr, FALSE); }

int clampTo(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// A click (or the second click of a double click) at client (x, y).
void click(int x, int y, bool twice) {
    if (x >= columnLeft && x < columnRight) {
        if (y >= CHANGES.top && y < CHANGES.bottom)
            toggleNotes();
        else if (y >= PLAY.top && y < PLAY.bottom)
            startPlay(false);
        else if (y >= PLAY_LOG.top && y < PLAY_LOG.bottom)
            startPlay(true);
        else if (y >= keepOpenRow.top && y < keepOpenRow.bottom)
            toggleKeepOpen();
        else if (y >= UNINSTALL.top && y < UNINSTALL.bottom)
            uninstallSelected();
        return;
    }
    if (showNotes) return;
    for (int slot = 0; slot < visibleRows; ++slot) {
        if (!inside(slotRect(slot), x, y)) continue;
        int index;
        {
            std::lock_guard<std::mutex> lock(mutex);
            index = scroll + slot;
            if (index >= static_cast<int>(rows.size())) return;
        }
        select(index);
        if (twice) startPlay(false);
        return;
    }
}

void wheel(int delta) {
    const int steps = delta / 120;
    std::lock_guard<std::mutex> lock(mutex);
    if (showNotes)
        notesScroll = clampTo(notesScroll - 40 * steps, 0, std::max(0, notesHeight - notesVisibleHeight));
    else
        scroll = clampTo(scroll - steps, 0, std::max(0, static_cast<int>(rows.size()) - visibleRows));
    repaint();
}

void key(WPARAM code) {
    if (code == VK_UP) {
        int index;
        {
            std::lock_guard<std::mutex> lock(mutex);
            index = selected - 1;
        }
        select(index);
    } else if (code == VK_DOWN) {
        int index;
        {
            std::lock_guard<std::mutex> lock(mutex);
            index = selected + 1;
        }
        select(index);
    } else if (code == VK_RETURN) {
        startPlay(false);
    } else if (code == 'R' && GetKeyState(VK_CONTROL) < 0) {
        reload();
    }
}

int signedLow(LPARAM value) { return static_cast<short>(LOWORD(value)); }
int signedHigh(LPARAM value) { return static_cast<short>(HIWORD(value)); }

}  // namespace

void select(int index) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (busy || rows.empty()) return;
        index = clampTo(index, 0, static_cast<int>(rows.size()) - 1);
        selected = index;
        scroll = clampTo(scroll, std::max(0, index - (visibleRows - 1)), index);
    }
    if (showNotes) {
        showNotes = false;
        toggleNotes();
    }
    repaint();
}

void startPlay(bool console) {
    Row row;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (busy || selected < 0 || selected >= static_cast<int>(rows.size())) return;
        busy = true;
        row = rows[selected];
    }
    std::thread(play, std::move(row), console).detach();
    repaint();
}

void reload() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (busy) return;
        busy = true;
        status = L"Recherche des versions...";
    }
    PostMessageW(window, repaintMessage, 0, 0);
    std::thread(loadVersions).detach();
}

void toggleKeepOpen() {
    bool value;
    {
        std::lock_guard<std::mutex> lock(mutex);
        keepOpen = !keepOpen;
        value = keepOpen;
    }
    saveKeepOpen(value);
    repaint();
}

void uninstallSelected() {
    std::string version;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (busy || selected < 0 || selected >= static_cast<int>(rows.size()) || !rows[selected].installed)
            return;
        version = rows[selected].version.text;
    }
    const std::wstring v = widen(version);
    const std::wstring question = L"Désinstaller la version " + v + L" ? Tes réglages restent.";
    if (MessageBoxW(window, question.c_str(), L"Sylvaran", MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return;

    const std::wstring folder = versionFolder(version);
    deleteTree(folder.substr(0, folder.size() - 1));
    const bool still = installedIn(folder);
    // A running game holds its files: the delete may take the record and leave
    // the rest. The version is then no longer installed, yet it is not gone
    // either, and the player must hear that it was not removed.
    const bool leftOver = GetFileAttributesW(folder.substr(0, folder.size() - 1).c_str()) !=
                          INVALID_FILE_ATTRIBUTES;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.version.text == version; });
        if (row != rows.end()) {
            row->installed = still;
            if (!still && !row->published) {
                rows.erase(row);
                const int n = static_cast<int>(rows.size());
                selected = std::min(selected, n - 1);
                scroll = clampTo(scroll, 0, std::max(0, n - visibleRows));
            }
        }
    }
    if (still || leftOver)
        setStatus(L"Impossible de désinstaller " + v + L" : ferme d'abord le jeu.", -1.0f);
    else
        setStatus(L"Version " + v + L" désinstallée.", -1.0f);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_KEYDOWN:
        key(wParam);
        return 0;
    case WM_MOUSEMOVE:
        mouse = POINT{signedLow(lParam), signedHigh(lParam)};
        repaint();
        return 0;
    case WM_LBUTTONDOWN:
        click(signedLow(lParam), signedHigh(lParam), false);
        return 0;
    case WM_LBUTTONDBLCLK:
        click(signedLow(lParam), signedHigh(lParam), true);
        return 0;
    case WM_MOUSEWHEEL:
        wheel(static_cast<short>(HIWORD(wParam)));
        return 0;
    case repaintMessage:
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case closeMessage:
        DestroyWindow(hwnd);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace launcher
