// The launcher's shared model: the rows of the version list and every value
// that the window thread and the workers share, guarded by the one `mutex`.
//
// Rules: `rows`, `selected`, `scroll`, `busy`, `online`, `status`, `progress`,
// `serverVersion`, `keepOpen` (after start-up), `notes` and `notesFor` are read
// and written only while `mutex` is held. `instance`, `home`, `exeFolder`,
// `selfPath`, `look` and `window` are written once at start-up before the first
// worker starts. `mouse`, `showNotes`, `notesScroll` and `notesHeight` belong to
// the window thread. Workers reach the window only by posting `WM_APP` (repaint)
// or `WM_APP` + 1 (close) to `window`.
//
// The variables live on the heap and are never torn down, so detached workers
// still running when the entry function returns never touch destroyed objects.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "update/version.h"

namespace launcher {

// One line of the version list. Identified by `version.text`.
struct Row {
    update::Version version;
    bool published = false;  // the server's versions list names it
    bool installed = false;  // its folder held a complete installation
};

// The background picture and the fonts, made once at start-up.
struct Look {
    HBITMAP background = nullptr;
    HFONT titleFont = nullptr;
    HFONT taglineFont = nullptr;
    HFONT bodyFont = nullptr;
    HFONT boldFont = nullptr;
    HFONT smallFont = nullptr;
};

// Repaint request and close request, posted to `window` with both parameters 0.
constexpr UINT repaintMessage = WM_APP;
constexpr UINT closeMessage = WM_APP + 1;

extern std::vector<Row>& rows;
extern int& selected;
extern int& scroll;
extern bool& busy;
extern bool& online;
extern std::wstring& status;
extern float& progress;
extern std::string& serverVersion;
extern bool& keepOpen;
extern bool& showNotes;
extern std::wstring& notes;
extern std::string& notesFor;
extern int& notesScroll;
extern int& notesHeight;
extern POINT& mouse;
extern Look& look;
extern std::wstring& home;
extern std::wstring& exeFolder;
extern std::wstring& selfPath;
extern HINSTANCE& instance;
extern HWND& window;
extern std::mutex& mutex;

// Sets `status` and `progress` under `mutex`, then posts a repaint request.
// Any thread. A negative value hides the progress bar.
void setStatus(const std::wstring& text, float value);

}  // namespace launcher
