// The launcher's model across threads, in two records with two owners (the
// window thread's own values are in window/window_state.h):
//
// - `Shared` holds what the window thread and the workers share. It lives in
//   `shared` and is reachable only through `shared.lock()`, which holds the one
//   mutex for as long as its accessor lives: a line that reads `rows` without
//   the lock does not compile.
// - `Startup` holds what WinMain fixes before the first worker starts. Every
//   thread reads it through `startup`; only start-up code (and tests, between
//   workers) writes it, through `writeStartup()`.
//
// Workers reach the window only by posting `repaintMessage` or `closeMessage`
// to `startup.window`. `shared` and `startup` live on the heap and are never
// torn down, so detached workers still running when the entry function returns
// never touch destroyed objects.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "launcher/core/timeouts.h"
#include "update/version.h"

namespace launcher {

class HttpSession;

// One line of the version list. Identified by `version.text`.
struct Row {
    update::Version version;
    bool published = false;  // the server's versions list names it
    bool installed = false;   // its folder held a complete installation
    bool unfinished = false;  // its folder holds a run that did not complete: never started
};

// Repaint request and close request, posted to `startup.window` with both
// parameters 0.
constexpr UINT repaintMessage = WM_APP;
constexpr UINT closeMessage = WM_APP + 1;
// A catalogue load ended (catalogue.h); wParam is 1 when the list is in use.
constexpr UINT catalogueMessage = WM_APP + 2;

// The version list shows at most this many rows from `scroll` on (the
// window places them, window/layout.h); the catalogue keeps a choice in view
// with it.
constexpr int visibleRows = 7;

// What the window and the workers share; the values are those of a launcher
// that has just started and is looking for versions.
struct Shared {
    std::vector<Row> rows;
    int selected = -1;
    int scroll = 0;
    bool busy = true;
    bool online = false;
    std::wstring status = L"Recherche des versions...";
    float progress = -1.0f;  // negative: no progress bar
    std::string serverVersion;
    std::wstring listFailure = L"Hors ligne";  // the top right's few words while `online` is false
    bool keepOpen = false;
    std::wstring notes;
    std::string notesFor;  // the version whose notes `notes` holds or awaits
    // While files download: bytes, speed and time left, shown right of the
    // status line, and the session that Escape cancels.
    std::wstring transferText;
    HttpSession* transfer = nullptr;
};

// A value and the one mutex that guards it. `lock()` waits for the mutex and
// returns an accessor that holds it until the accessor goes.
template <typename T>
class Guarded {
public:
    class Access {
    public:
        T* operator->() const { return &value_; }
        T& operator*() const { return value_; }

    private:
        friend class Guarded;
        Access(std::mutex& mutex, T& value) : lock_(mutex), value_(value) {}
        std::unique_lock<std::mutex> lock_;
        T& value_;
    };

    Guarded() = default;
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    Access lock() { return Access(mutex_, value_); }

private:
    std::mutex mutex_;
    T value_;
};

extern Guarded<Shared>& shared;

// Fixed at start-up, before the first worker starts; read-only afterwards.
struct Startup {
    HINSTANCE instance = nullptr;
    std::wstring home;       // the data folder, ending with '\'
    std::wstring exeFolder;  // the running exe's folder, ending with '\'
    std::wstring selfPath;   // the running exe
    HWND window = nullptr;   // the launcher's window, where workers post
    // How the install-and-play worker fetches: at most `transfers` files at
    // once, a stall window and a first retry pause in milliseconds (tests
    // shorten them; one transfer at a time fetches in manifest order).
    int transfers = 8;
    unsigned stallWindow = defaultStallWindow;
    unsigned retryPause = defaultRetryPause;
    // The first pause before an offline launcher fetches the versions list
    // again by itself (window/offline_retry.h; tests shorten it).
    unsigned offlineRetry = defaultOfflineRetry;
};

extern const Startup& startup;

// The writable view of `startup`: WinMain and the start-up functions it calls,
// before the first worker starts (tests: while no worker runs).
Startup& writeStartup();

// Sets `status` and `progress` under the lock, then posts a repaint request.
// Any thread. A negative value hides the progress bar.
void setStatus(const std::wstring& text, float value);

}  // namespace launcher
