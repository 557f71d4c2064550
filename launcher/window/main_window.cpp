#include "launcher/window/main_window.h"

#include <memory>

#include "launcher/core/state.h"
#include "launcher/system/single_instance.h"
#include "launcher/window/input.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "launcher/window/window_state.h"
#include "resources/resource.h"

namespace launcher {

namespace {

const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The per-monitor DPI functions of user32 (Windows 10 1607 and later), looked
// up by name so that the launcher still starts on older Windows. User32 is
// already loaded: no search for a DLL happens here.
template <typename Function>
Function user32Function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

int systemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The window's outer size for a client area of 1000 x 520 at `dpi`, the frame
// drawn for that DPI where the system can say how.
SIZE outerSize(int dpi) {
    RECT r = {0, 0, scaled(clientWidth, dpi), scaled(clientHeight, dpi)};
    using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const Adjust adjustForDpi = user32Function<Adjust>("AdjustWindowRectExForDpi");
    if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, 0, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&r, style, FALSE, 0);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

}  // namespace

int windowDpi(HWND hwnd) {
    using ForWindow = UINT(WINAPI*)(HWND);
    static const ForWindow forWindow = user32Function<ForWindow>("GetDpiForWindow");
    const int dpi = forWindow && hwnd ? static_cast<int>(forWindow(hwnd)) : 0;
    return dpi > 0 ? dpi : systemDpi();
}

void changeDpi(HWND hwnd, int dpi, const RECT& suggested) {
    if (dpi > 0 && dpi != look.dpi) makeLook(dpi);
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(hwnd, nullptr, FALSE);
}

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

    // Made at the look's DPI, then sized again for the display it landed on.
    const SIZE first = outerSize(look.dpi);
    // The window takes the state over with WM_NCCREATE; if creation fails
    // before that, the owner here frees it.
    auto own = std::make_unique<WindowState>();
    HWND hwnd = CreateWindowExW(0, windowClass, L"Sylvaran - lanceur", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                first.cx, first.cy, nullptr, nullptr, startup.instance, &own);
    if (!hwnd) return nullptr;
    const int dpi = windowDpi(hwnd);
    if (dpi != look.dpi) {
        makeLook(dpi);
        const SIZE size = outerSize(dpi);
        SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return hwnd;
}

void messageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace launcher
