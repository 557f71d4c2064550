// The window on scaled displays: the layout drawn at 120, 144 and 192 DPI
// (picture, frames, texts at their scaled places and sizes), the hit tests on
// the same scaled rectangles, a DPI change moving the window to the system's
// rectangle, and the pictures resized with a smooth filter.
#include <windows.h>

#include <objbase.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "launcher/core/state.h"
#include "launcher/window/draw.h"
#include "launcher/window/input.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "launcher/window/main_window.h"
#include "launcher/window/paint.h"
#include "launcher/window/picture.h"
#include "tests/win32/support/test_env.h"
#include "tests/win32/window_support.h"

using namespace launcher;
using namespace windowtest;

namespace {

const int scaledDpis[] = {96, 120, 144, 192};

Picture flat(int width, int height, std::uint32_t value) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.assign(static_cast<std::size_t>(width) * height, value);
    return p;
}

int red(std::uint32_t p) { return (p >> 16) & 0xFF; }

TEST(Picture, ResizingKeepsFlatAreasAndFiltersEdges) {
    // The same size is the same picture.
    Picture noisy = flat(7, 5, 0);
    for (std::size_t i = 0; i < noisy.pixels.size(); ++i)
        noisy.pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    EXPECT_EQ(resized(noisy, 7, 5).pixels, noisy.pixels);

    // A flat picture stays flat at every size, up or down.
    for (const SIZE size : {SIZE{1500, 780}, SIZE{2000, 1040}, SIZE{500, 260}, SIZE{1, 1}}) {
        const Picture out = resized(flat(1000, 520, 0x123456), size.cx, size.cy);
        ASSERT_EQ(out.width, size.cx);
        ASSERT_EQ(out.height, size.cy);
        EXPECT_EQ(out.pixels.front(), 0x123456u);
        EXPECT_EQ(out.pixels.back(), 0x123456u);
        EXPECT_EQ(out.pixels[out.pixels.size() / 2], 0x123456u);
    }

    // Halving a one-pixel checkerboard averages it to an even grey, not to
    // one of its colours (what dropping every other pixel would give).
    Picture checker = flat(8, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) checker.pixels[y * 8 + x] = (x + y) % 2 ? 0xFFFFFF : 0x000000;
    const Picture half = resized(checker, 4, 4);
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x) EXPECT_NEAR(red(half.pixels[y * 4 + x]), 128, 2) << x << "," << y;

    // Enlarging a sharp edge by 1.5 blends it over a pixel or two instead of
    // repeating columns: there are in-between values, in order.
    Picture edge = flat(10, 1, 0);
    for (int x = 5; x < 10; ++x) edge.pixels[x] = 0xFFFFFF;
    const Picture wide = resized(edge, 15, 1);
    int between = 0;
    for (int x = 0; x < 15; ++x) {
        const int v = red(wide.pixels[x]);
        if (v > 10 && v < 245) ++between;
        if (x > 0) {
            EXPECT_GE(v, red(wide.pixels[x - 1]));
        }
    }
    EXPECT_GE(between, 1);
    EXPECT_LE(between, 3);
    EXPECT_EQ(red(wide.pixels[0]), 0);
    EXPECT_EQ(red(wide.pixels[14]), 255);

    // Nothing to resize, or nowhere to: nothing made.
    EXPECT_EQ(resized(Picture(), 10, 10).width, 0);
    EXPECT_EQ(resized(flat(4, 4, 0), 0, 3).width, 0);
}

TEST(Picture, TheNearestDrawnPictureIsChosen) {
    const auto all = [](int) { return true; };
    const auto onlyDouble = [](int dpi) { return dpi == 192; };
    const auto none = [](int) { return false; };
    const struct {
        int dpi;
        bool (*available)(int);
        int want;
    } cases[] = {
        {96, all, 96},          {72, all, 96},   {110, all, 96},  {120, all, 144},  // 125 %: shrink the 1.5x
                                                                                    // one
        {144, all, 144},        {168, all, 192}, {192, all, 192}, {288, all, 192}, {120, onlyDouble, 96},
        {144, onlyDouble, 192}, {192, none, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EXPECT_EQ(pictureDpiFor(c.dpi, c.available), c.want);
    }
}

TEST(Picture, PngResourcesDecodeAndGarbageDoesNot) {
    // 3 x 2, RGB: red, green, blue / (10, 20, 30), (200, 100, 50), white.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
        0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12, 0x16, 0xf1, 0x4d, 0x00,
        0x00, 0x00, 0x18, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xc0, 0x00, 0xc1, 0x5c,
        0x22, 0x72, 0x27, 0x52, 0x8c, 0xfe, 0xff, 0xff, 0x0f, 0x00, 0x3c, 0x19, 0x07, 0x95, 0x07, 0xc2, 0xad,
        0x92, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const Picture p = decodePicture(png, sizeof png);
    ASSERT_EQ(p.width, 3);
    ASSERT_EQ(p.height, 2);
    const std::vector<std::uint32_t> want = {0xFF0000, 0x00FF00, 0x0000FF, 0x0A141E, 0xC86432, 0xFFFFFF};
    EXPECT_EQ(p.pixels, want);
    // Cut short, not a picture at all, or nothing.
    EXPECT_EQ(decodePicture(png, 40).width, 0);
    const char junk[] = "pas une image, juste du texte";
    EXPECT_EQ(decodePicture(junk, sizeof junk).width, 0);
    EXPECT_EQ(decodePicture(nullptr, 0).width, 0);
    // A bitmap made of it reads back the same.
    HBITMAP bitmap = bitmapOf(p);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(pictureOf(bitmap).pixels, want);
    DeleteObject(bitmap);
    CoUninitialize();
}

// Columns and rows of `r` in `c` whose pixels differ from `ground` in `r`.
RECT ink(const Canvas& c, const Canvas& ground, RECT r) {
    RECT box = {r.right, r.bottom, r.left, r.top};
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (distance(c.at(x, y), ground.at(x, y)) > 40) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

class Scaled : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        dpi = GetParam();
        makeTestLook(dpi);
        freshState();
        auto s = shared.lock();
        s->rows = {makeRow("1.2.0", true, false, "2024-06-01"), makeRow("1.1.0", true, true, "2024-03-15")};
        s->selected = 0;
        s->serverVersion = "1.2.0";
        s->status = L"Prêt";
    }
    void TearDown() override { makeTestLook(); }
    int px(int logical) const { return scaled(logical, dpi); }
    RECT px(const RECT& r) const { return scaled(r, dpi); }
    int dpi = 96;
};

TEST_P(Scaled, TheFrameIsTheLayoutScaled) {
    Canvas frame(px(clientWidth), px(clientHeight));
    WindowState own;
    composeFrame(frame.dc(), own);
    // The same frame without the texts measured below.
    Canvas ground(px(clientWidth), px(clientHeight));
    {
        auto s = shared.lock();
        s->rows[1].version.text.clear();
        s->rows[1].version.date.clear();
        s->selected = -1;
        s->status.clear();
    }
    composeFrame(ground.dc(), own);

    // The picture pixel for pixel in the corners and between the panels.
    for (POINT p : {POINT{0, 0}, POINT{px(1000) - 1, px(520) - 1}, POINT{px(680), px(120)}})
        EXPECT_EQ(frame.at(p.x, p.y), backgroundAt(p.x, p.y)) << p.x << "," << p.y;
    // The list panel's bronze frame on its scaled edges, one logical pixel thick.
    const RECT list = px(LIST);
    EXPECT_EQ(frame.at(list.left, list.top), bronze);
    EXPECT_EQ(frame.at(list.right - 1, list.bottom - 1), bronze);
    EXPECT_EQ(frame.at(list.left + px(1) - 1, list.top + px(20)), bronze);
    EXPECT_NE(frame.at(list.left + px(1), list.top + px(20)), bronze);
    EXPECT_NE(frame.at(list.left - 1, list.top - 1), bronze);
    // The selected row's white frame, the primary button's amber outline.
    const RECT row = px(slotRect(0));
    EXPECT_EQ(frame.at(row.left, row.top), white);
    EXPECT_EQ(frame.at(row.right - 1, row.bottom - 1), white);
    EXPECT_EQ(frame.at(px(PLAY.left), px(PLAY.top)), amber);
    EXPECT_EQ(frame.at(px(PLAY.right) - 1, px(PLAY.bottom) - 1), amber);

    // Texts sit at their scaled places, drawn at the scaled size (not a
    // small text in a big box): the version name starts at x 56 and its ink
    // is about as tall, against the row, as at 96.
    const RECT second = px(slotRect(1));
    const RECT name = ink(frame, ground, RECT{px(50), second.top + 1, px(140), second.bottom - 1});
    EXPECT_NEAR(name.left, px(rowVersionLeft), px(3));
    const int nameHeight = name.bottom - name.top;
    EXPECT_NEAR(nameHeight, 15 * dpi / 96, 3 * dpi / 96 + 1) << "ink " << name.top << "-" << name.bottom;
    EXPECT_NEAR((name.top + name.bottom) / 2, (second.top + second.bottom) / 2, px(3));
    // The status line and the chosen version line, at their places.
    const RECT status = ink(frame, ground, px(RECT{30, 458, 300, 494}));
    EXPECT_NEAR(status.left, px(statusLine.left), px(3));
    EXPECT_GT(status.bottom, px(statusLine.top));
    EXPECT_LT(status.top, px(statusLine.bottom));
    const RECT chosen = ink(frame, ground, px(RECT{690, 205, 965, 246}));
    EXPECT_NEAR(chosen.left, px(chosenLine.left), px(3));
}

TEST_P(Scaled, ClicksLandOnTheScaledRectangles) {
    testenv::TempFolder home("dpi-home");
    writeStartup().home = home.path();
    writeStartup().selfPath = L"C:\\nowhere\\sylvaran-launcher.exe";
    writeStartup().exeFolder = L"C:\\nowhere\\";
    const HWND window = createWindow();
    ASSERT_NE(window, nullptr);
    writeStartup().window = window;
    // The window made the look for its own display's DPI (96 here): back to
    // the scale under test.
    makeTestLook(dpi);
    {
        auto s = shared.lock();
        for (int i = 0; i < 6; ++i)
            s->rows.push_back(makeRow("0." + std::to_string(9 - i) + ".0", true, false));
    }
    const auto click = [&](int x, int y) { windowProc(window, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y)); };
    const auto keepOpen = [] { return shared.lock()->keepOpen; };
    // The keep-open row is 376 to 399 in logical pixels: its scaled edges.
    const int x = px(columnLeft) + 1;
    click(x, px(keepOpenRow.top) - 1);
    EXPECT_FALSE(keepOpen());
    click(x, px(keepOpenRow.top));
    EXPECT_TRUE(keepOpen());
    click(x, px(keepOpenRow.bottom) - 1);
    EXPECT_FALSE(keepOpen());
    click(x, px(keepOpenRow.bottom));
    EXPECT_FALSE(keepOpen());
    click(px(columnLeft) - 1, px(keepOpenRow.top) + 2);  // left of the column: the list's side
    EXPECT_FALSE(keepOpen());
    // Row slots: the middle of slot 5, then the gap between slots 2 and 3
    // (two logical pixels: at least two window pixels), then slot 2's top.
    const RECT five = px(slotRect(5));
    click((five.left + five.right) / 2, (five.top + five.bottom) / 2);
    EXPECT_EQ(shared.lock()->selected, 5);
    click(px(300), px(slotRect(2).bottom));
    EXPECT_EQ(shared.lock()->selected, 5);
    click(px(300), px(slotRect(2).top));
    EXPECT_EQ(shared.lock()->selected, 2);
    DestroyWindow(window);
    writeStartup().window = nullptr;
}

TEST_P(Scaled, NotesAreLaidOutAtTheScaleAndMeasuredInLogicalPixels) {
    const auto layOut = [](WindowState& own) {
        own.showNotes = true;
        Canvas frame(scaled(clientWidth), scaled(clientHeight));
        composeFrame(frame.dc(), own);
    };
    {
        auto s = shared.lock();
        s->notesFor = "1.2.0";
        s->notes = L"Nouveautés\n- un niveau de plus\n\n\u2022 des chansons";
    }
    WindowState own;
    layOut(own);
    const NotesLayout& layout = own.notesLayout;
    ASSERT_EQ(layout.lines.size(), 3u);
    EXPECT_EQ(layout.right, px(notesClip.right));
    EXPECT_EQ(layout.lines[0].box.left, px(notesHeadingLeft));
    EXPECT_EQ(layout.lines[1].box.left, px(notesBulletLeft));
    EXPECT_EQ(layout.lines[1].box.top, layout.lines[0].box.bottom + px(4));
    EXPECT_EQ(layout.lines[2].box.top, layout.lines[1].box.bottom + px(2) + px(10));
    // The height the wheel works with is logical: about the same as at 96.
    makeTestLook();
    WindowState at96;
    layOut(at96);
    EXPECT_NEAR(own.notesHeight, at96.notesHeight, 4);
    EXPECT_GT(at96.notesHeight, 40);
}

INSTANTIATE_TEST_SUITE_P(Dpi, Scaled, ::testing::ValuesIn(scaledDpis));

TEST(DpiChange, TheWindowTakesTheSuggestedRectangleAndTheLookTheNewScale) {
    makeTestLook();
    freshState();
    const HWND window = createWindow();
    ASSERT_NE(window, nullptr);
    writeStartup().window = window;
    showBehind(window);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1000);
    EXPECT_EQ(client.bottom, 520);

    // What Windows suggests when the window moves onto a display at 125 %:
    // near the same place, the frame around a client area of 1250 x 650.
    // (Windows keeps a window within the screen's size, here 1280 x 800.)
    RECT outer;
    GetWindowRect(window, &outer);
    RECT suggested = {0, 0, 1250, 650};
    AdjustWindowRectEx(&suggested, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0);
    OffsetRect(&suggested, -suggested.left + 5, -suggested.top + 10);
    ValidateRect(window, nullptr);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));

    EXPECT_EQ(look.dpi, 120);
    LOGFONTW f = {};
    GetObjectW(look.smallFont, sizeof f, &f);
    EXPECT_EQ(f.lfHeight, 21);
    RECT now;
    GetWindowRect(window, &now);
    EXPECT_TRUE(EqualRect(&now, &suggested))
        << now.left << "," << now.top << " " << now.right << "," << now.bottom;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1250);
    EXPECT_EQ(client.bottom, 650);
    RECT dirty;
    EXPECT_TRUE(GetUpdateRect(window, &dirty, FALSE));
    EXPECT_EQ(dirty.right, 1250);
    EXPECT_EQ(dirty.bottom, 650);

    DestroyWindow(window);
    writeStartup().window = nullptr;
    makeTestLook();
}

}  // namespace
