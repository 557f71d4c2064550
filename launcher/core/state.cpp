#include "launcher/core/state.h"

namespace launcher {

namespace {

// Allocated once and never freed: see the header.
template <typename T>
T& forever(T initial) {
    return *new T(std::move(initial));
}

}  // namespace

std::vector<Row>& rows = forever(std::vector<Row>());
int& selected = forever(-1);
int& scroll = forever(0);
bool& busy = forever(true);
bool& online = forever(false);
std::wstring& status = forever(std::wstring(L"Recherche des versions..."));
float& progress = forever(-1.0f);
std::string& serverVersion = forever(std::string());
bool& keepOpen = forever(false);
bool& showNotes = forever(false);
std::wstring& notes = forever(std::wstring());
std::string& notesFor = forever(std::string());
int& notesScroll = forever(0);
int& notesHeight = forever(0);
POINT& mouse = forever(POINT{-1, -1});
Look& look = forever(Look());
std::wstring& home = forever(std::wstring());
std::wstring& exeFolder = forever(std::wstring());
std::wstring& selfPath = forever(std::wstring());
HINSTANCE& instance = forever(HINSTANCE(nullptr));
HWND& window = forever(HWND(nullptr));
std::mutex& mutex = *new std::mutex;

void setStatus(const std::wstring& text, float value) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = text;
        progress = value;
    }
    PostMessageW(window, repaintMessage, 0, 0);
}

}  // namespace launcher
