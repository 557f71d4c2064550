// What a screen reader learns of the custom-drawn window, through Microsoft
// Active Accessibility: WM_GETOBJECT answers with an IAccessible for the
// client area, whose children are the texts, the buttons, the check box, the
// progress bar and the versions list (an object of its own, one item per row);
// and NotifyWinEvent tells of every change of selection, name, value or state.
// Names and states come from view.h, as the paint draws them. Window thread
// (COM calls on the objects arrive there: the thread is a single-threaded
// apartment).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace launcher {

// The versions list's object id (WM_GETOBJECT and NotifyWinEvent). Positive:
// an id of the program's own.
constexpr LONG versionListObject = 1;

// The client area's children, by child id, in reading order.
enum AccessibleChild : LONG {
    serverChild = 1,  // the top right: "Hors ligne" and the server's version
    listChild,        // the versions list (its own object)
    notesTextChild,   // the release notes, while the panel shows them
    notesButtonChild,
    chosenChild,      // "Version choisie : ..."
    playChild,
    consoleChild,
    keepOpenChild,    // the check box
    uninstallChild,
    statusChild,      // the status line
    progressChild,    // the progress bar, while there is one
    accessibleChildren = progressChild
};

// Posted by an accessible object's default action, handled by windowProc:
// `wParam` is the client child id (listChild with `lParam` a row index to
// select, otherwise the command of that control, as a click on it).
constexpr UINT accessibleActionMessage = WM_APP + 16;

// One element as a screen reader gets it: role, name, value, state (the
// STATE_SYSTEM_ flags), default action, and where it is (logical pixels).
struct AccessibleElement {
    LONG role = 0;
    std::wstring name;
    std::wstring value;
    LONG state = 0;
    std::wstring action;
    RECT box = {};
};

// The whole of it: the client's children (child id i + 1) and the list's
// items (child id i + 1 of the list object).
struct AccessibleScene {
    std::vector<AccessibleElement> children;
    std::vector<AccessibleElement> items;
    int selected = -1;  // the selected item, -1 for none
    bool operator==(const AccessibleScene& o) const;
};

struct Shared;
struct WindowState;

// The scene from the locked shared state and the window's own state.
AccessibleScene sceneOf(const Shared& s, const WindowState& own);

// The WM_GETOBJECT branch of the window procedure: an IAccessible for the
// client area (OBJID_CLIENT) or the versions list (versionListObject), as
// LresultFromObject gives it; `handled` false for any other object id (the
// default handling then answers).
LRESULT answerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam, bool& handled);

// Compares the scene now with the one announced last (kept in `own`) and
// tells the differences with NotifyWinEvent: focus and selection of the new
// selected item, the list reordered when rows come or go, name, value and
// state changes of each child and item. The first call only takes note.
// Called after every paint and repaint request. Takes the shared lock.
void announceChanges(HWND hwnd, WindowState& own);

}  // namespace launcher
