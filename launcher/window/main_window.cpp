#include "launcher/window/main_window.h"

#include <memory>

#include "launcher/core/state.h"
#include "launcher/system/single_instance.h"
#include "launcher/window/input.h"
#include "launcher/window/layout.h"
#include "launcher/window/window_state.h"
#include "resources/resource.h"

namespace launcher {

namespace {

const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

HWND createWindow() {
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = startup.instance;
    wc.hIcon = LoadIconW(startup.instance, MAKEINTRESOURCEW(IDI_LAUNCHER));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = windowClass;
    // Registering twice (a second window in the same process, as tests do)
    // fails harmlessly: the class is already there.
    RegisterClassW(&wc);

    RECT r = {0, 0, clientWidth, clientHeight};
    AdjustWindowRect(&r, style, FALSE);
    // The window takes the state over with WM_NCCREATE; if creation fails
    // before that, the owner here frees it.
    auto own = std::make_unique<WindowState>();
    return CreateWindowExW(0, windowClass, L"Sylvaran - lanceur", style, CW_USEDEFAULT, CW_USEDEFAULT,
                           r.right - r.left, r.bottom - r.top, nullptr, nullptr, startup.instance, &own);
}

void messageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace launcher
