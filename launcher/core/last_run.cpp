#include "launcher/core/last_run.h"

#include <windows.h>

#include <mutex>

#include "launcher/core/files.h"
#include "launcher/core/state.h"

namespace launcher {

namespace {

const char idle[] = "lanceur ouvert";

struct Marker {
    std::mutex lock;
    bool active = false;
};

// Never freed: a detached worker may note its end after the entry function returned.
Marker& marker() {
    static Marker* const m = new Marker;
    return *m;
}

std::wstring markerPath() { return startup.home + L"running.txt"; }

}  // namespace

std::string beginRun() {
    Marker& m = marker();
    std::lock_guard<std::mutex> hold(m.lock);
    std::string last;
    if (GetFileAttributesW(markerPath().c_str()) != INVALID_FILE_ATTRIBUTES) {
        last = readFile(markerPath());
        while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
        if (last.empty()) last = idle;
    }
    m.active = replaceFile(markerPath(), std::string(idle) + "\n");
    return last;
}

void noteActivity(const std::string& what) {
    Marker& m = marker();
    std::lock_guard<std::mutex> hold(m.lock);
    if (m.active) replaceFile(markerPath(), (what.empty() ? std::string(idle) : what) + "\n");
}

bool endRun() {
    Marker& m = marker();
    std::lock_guard<std::mutex> hold(m.lock);
    if (!m.active) return false;
    m.active = false;
    DeleteFileW(markerPath().c_str());
    return true;
}

}  // namespace launcher
