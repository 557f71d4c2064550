// The launcher's window as start-up makes it: class, style, fixed client
// area, and the message loop ending on the close request.
#include <windows.h>

#include <thread>

#include <gtest/gtest.h>

#include "launcher/core/state.h"
#include "launcher/window/input.h"
#include "launcher/window/main_window.h"
#include "tests/win32/window_support.h"

using namespace launcher;

namespace {

TEST(MainWindow, FixedClientAreaCaptionAndClass) {
    windowtest::makeTestLook();
    HWND w = createWindow();
    ASSERT_NE(w, nullptr);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right - client.left, 1000);
    EXPECT_EQ(client.bottom - client.top, 520);

    const LONG style = GetWindowLongW(w, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_VISIBLE), 0);  // not sizable, shown later
    EXPECT_EQ(GetWindowLongW(w, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);   // the caption brings the edge
    wchar_t text[64] = {};
    GetWindowTextW(w, text, 64);
    EXPECT_STREQ(text, L"Sylvaran - lanceur");
    GetClassNameW(w, text, 64);
    EXPECT_STREQ(text, L"sylvaran_launcher");
    EXPECT_EQ(GetClassLongPtrW(w, GCL_STYLE) & CS_DBLCLKS, CS_DBLCLKS);
    EXPECT_EQ(GetClassLongPtrW(w, GCLP_HBRBACKGROUND), 0);
    EXPECT_EQ(GetClassLongPtrW(w, GCLP_HCURSOR), reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC)), windowProc);
    EXPECT_EQ(GetMenu(w), nullptr);

    // Erasing is left to the paint, which covers every pixel.
    EXPECT_EQ(SendMessageW(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(GetDC(w)), 0), 1);

    // The window owns a state of its own, as the launcher starts it: the
    // pointer outside, the version list shown.
    const WindowState* own = windowStateOf(w);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->mouse.x, -1);
    EXPECT_EQ(own->mouse.y, -1);
    EXPECT_FALSE(own->showNotes);
    EXPECT_EQ(own->notesScroll, 0);
    EXPECT_EQ(own->notesHeight, 0);

    // A second window in the same process: the class is already there, and
    // the new window has its own state.
    HWND again = createWindow();
    EXPECT_NE(again, nullptr);
    EXPECT_NE(windowStateOf(again), nullptr);
    EXPECT_NE(windowStateOf(again), own);
    DestroyWindow(again);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    DestroyWindow(w);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

bool timedOut = false;
void CALLBACK giveUp(HWND, UINT, UINT_PTR, DWORD) {
    timedOut = true;
    PostQuitMessage(1);
}

TEST(MainWindow, CloseRequestEndsTheMessageLoop) {
    windowtest::makeTestLook();
    windowtest::freshState();
    const HWND window = createWindow();
    ASSERT_NE(window, nullptr);
    windowtest::showBehind(window);
    // As a worker does, from another thread.
    std::thread([window] { PostMessageW(window, closeMessage, 0, 0); }).join();
    const UINT_PTR guard = SetTimer(nullptr, 0, 10000, giveUp);
    messageLoop();
    KillTimer(nullptr, guard);
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(IsWindow(window));
}

TEST(MainWindow, RepaintRequestInvalidatesWithoutErasing) {
    windowtest::makeTestLook();
    windowtest::freshState();
    const HWND window = createWindow();
    ASSERT_NE(window, nullptr);
    windowtest::showBehind(window);
    ValidateRect(window, nullptr);
    EXPECT_EQ(windowProc(window, repaintMessage, 0, 0), 0);
    RECT r;
    ASSERT_TRUE(GetUpdateRect(window, &r, FALSE));
    EXPECT_EQ(r.right - r.left, 1000);
    EXPECT_EQ(r.bottom - r.top, 520);
    // The paint validates it.
    UpdateWindow(window);
    EXPECT_FALSE(GetUpdateRect(window, &r, FALSE));
    DestroyWindow(window);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace
