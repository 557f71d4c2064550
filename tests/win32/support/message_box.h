// Finding the message boxes this test process shows, so a helper thread can
// read and answer them.
#pragma once

#include <windows.h>

namespace testenv {

// The first visible message box of this process whose caption is `caption`,
// or null. Visible means its text and icon are already set.
HWND findMessageBox(const wchar_t* caption);

}  // namespace testenv
