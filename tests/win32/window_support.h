// Shared by the window tests: an off-screen 1000 x 520 canvas whose pixels can
// be read, a known background picture and the real fonts in `look`, a fresh
// quiet shared state, and colour arithmetic.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "launcher/core/state.h"
#include "launcher/window/draw.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "launcher/window/window_state.h"

namespace windowtest {

// The test background: a dark, position-dependent pattern, so that a copy of
// the picture can be told from any flat fill.
inline COLORREF backgroundAt(int x, int y) {
    return RGB(20 + x % 50, 30 + y % 40, 40 + (x + y) % 30);
}

// A top-down 32-bit DIB of the client size selected into a memory DC.
class Canvas {
public:
    explicit Canvas(int width = launcher::clientWidth, int height = launcher::clientHeight)
        : width_(width), height_(height) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~Canvas() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    int width() const { return width_; }
    int height() const { return height_; }
    COLORREF at(int x, int y) const {
        GdiFlush();
        const DWORD v = bits_[y * width_ + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    void set(int x, int y, COLORREF c) {
        GdiFlush();
        bits_[y * width_ + x] = (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
    }
    void fillBackground() {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) set(x, y, backgroundAt(x, y));
    }
    void copyFrom(const Canvas& other) {
        BitBlt(dc_, 0, 0, width_, height_, other.dc_, 0, 0, SRCCOPY);
        GdiFlush();
    }

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    DWORD* bits_ = nullptr;
};

// Pixels of `r` that differ between two canvases.
inline int differences(const Canvas& a, const Canvas& b, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (a.at(x, y) != b.at(x, y)) ++n;
    return n;
}

// Pixels of `r` that differ from the background picture.
inline int changedFromBackground(const Canvas& c, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (c.at(x, y) != backgroundAt(x, y)) ++n;
    return n;
}

// What AlphaBlend with a constant opacity makes of `dst` under `src`.
inline COLORREF blend(COLORREF src, int opacity, COLORREF dst) {
    auto one = [&](int s, int d) { return (s * opacity + d * (255 - opacity) + 127) / 255; };
    return RGB(one(GetRValue(src), GetRValue(dst)), one(GetGValue(src), GetGValue(dst)),
               one(GetBValue(src), GetBValue(dst)));
}

// Largest difference of one channel.
inline int distance(COLORREF a, COLORREF b) {
    int d = std::abs(int(GetRValue(a)) - int(GetRValue(b)));
    d = std::max(d, std::abs(int(GetGValue(a)) - int(GetGValue(b))));
    return std::max(d, std::abs(int(GetBValue(a)) - int(GetBValue(b))));
}

inline ::testing::AssertionResult looksLike(COLORREF actual, COLORREF expected, int tolerance = 1) {
    if (distance(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
    char text[128];
    wsprintfA(text, "colour %02x%02x%02x, expected %02x%02x%02x (rgb)", GetRValue(actual), GetGValue(actual),
              GetBValue(actual), GetRValue(expected), GetGValue(expected), GetBValue(expected));
    return ::testing::AssertionFailure() << text;
}

// The brightest pixel of `r` (sum of channels): the core of a text's strokes.
inline COLORREF brightest(const Canvas& c, RECT r) {
    COLORREF best = 0;
    int bestSum = -1;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const COLORREF p = c.at(x, y);
            const int sum = GetRValue(p) + GetGValue(p) + GetBValue(p);
            if (sum > bestSum) {
                bestSum = sum;
                best = p;
            }
        }
    return best;
}

// `look` for `dpi`: the test background (backgroundAt, pixel for pixel at the
// window's size at that DPI) as a DIB section, and the real fonts at their
// scaled heights. Made once per DPI and process and kept, as the launcher
// keeps its own.
inline void makeTestLook(int dpi = 96) {
    static std::mutex guard;
    static std::map<int, launcher::Look> made;
    std::lock_guard<std::mutex> lock(guard);
    auto found = made.find(dpi);
    if (found == made.end()) {
        const int width = launcher::scaled(launcher::clientWidth, dpi);
        const int height = launcher::scaled(launcher::clientHeight, dpi);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        DWORD* bits = nullptr;
        HBITMAP picture =
            CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF c = backgroundAt(x, y);
                bits[y * width + x] = (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
            }
        launcher::Look look;
        look.dpi = dpi;
        look.background = picture;
        look.titleFont = launcher::font(launcher::scaled(64, dpi), 600, L"Palatino Linotype");
        look.taglineFont = launcher::font(launcher::scaled(22, dpi), 600, L"Palatino Linotype");
        look.bodyFont = launcher::font(launcher::scaled(20, dpi), 400, L"Segoe UI");
        look.boldFont = launcher::font(launcher::scaled(22, dpi), 600, L"Segoe UI");
        look.smallFont = launcher::font(launcher::scaled(17, dpi), 400, L"Segoe UI");
        found = made.emplace(dpi, look).first;
    }
    launcher::writeLook() = found->second;
}

// Shows a test's window without activating it, behind every other window:
// the end-to-end tests that run meanwhile take screenshots of the same
// screen, and a test window over the launcher's would be in them.
inline void showBehind(HWND window) {
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

// Replaces the shared record with a fresh one, then makes it quiet: not busy,
// online, no status line. Everything else keeps the launcher's own start values.
inline void freshState() {
    launcher::Shared quiet;
    quiet.busy = false;
    quiet.online = true;
    quiet.status.clear();
    *launcher::shared.lock() = std::move(quiet);
}

inline launcher::Row makeRow(const std::string& text, bool published, bool installed,
                             const std::string& date = "2024-01-01") {
    launcher::Row row;
    row.version.text = text;
    row.version.date = published ? date : std::string();
    row.published = published;
    row.installed = installed;
    return row;
}

// The same row, its folder holding a run that did not complete.
inline launcher::Row unfinishedRow(const std::string& text, bool published) {
    launcher::Row row = makeRow(text, published, false);
    row.unfinished = true;
    return row;
}

}  // namespace windowtest
