// The drawing primitives and `look`, drawn into an off-screen canvas.
#include <windows.h>

#include <gtest/gtest.h>

#include "launcher/core/state.h"
#include "launcher/window/draw.h"
#include "launcher/window/look.h"
#include "launcher/window/gdi.h"
#include "tests/win32/window_support.h"

using namespace launcher;
using namespace windowtest;

namespace {

class Draw : public ::testing::Test {
protected:
    void SetUp() override {
        makeTestLook();
        freshState();
        canvas.fillBackground();
        SetBkMode(canvas.dc(), TRANSPARENT);
    }
    Canvas canvas;
};

// Left-most and right-most columns of `r` holding a pixel that is not the
// background, or not the background under `fill` at `opacity`.
std::pair<int, int> inkColumns(const Canvas& c, RECT r, COLORREF fill = 0, int opacity = 0) {
    int first = -1, last = -1;
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y)
            if (distance(c.at(x, y), blend(fill, opacity, backgroundAt(x, y))) > 2) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(Look, FontsHaveTheirFacesHeightsAndWeights) {
    struct Case {
        HFONT Look::*field;
        const wchar_t* face;
        int height, weight;
    } cases[] = {
        {&Look::titleFont, L"Palatino Linotype", 64, 600}, {&Look::taglineFont, L"Palatino Linotype", 22, 600},
        {&Look::bodyFont, L"Segoe UI", 20, 400},           {&Look::boldFont, L"Segoe UI", 22, 600},
        {&Look::smallFont, L"Segoe UI", 17, 400},
    };
    // The heights at 96, then made for scaled displays (125, 150, 200 %).
    const struct {
        int dpi;
        int title, small;
    } scales[] = {{96, 64, 17}, {120, 80, 21}, {144, 96, 26}, {192, 128, 34}};
    makeTestLook();
    const Look saved = look;
    for (const auto& scale : scales) {
        SCOPED_TRACE(scale.dpi);
        makeLook(scale.dpi);
        EXPECT_EQ(look.dpi, scale.dpi);
        for (const Case& c : cases) {
            LOGFONTW f = {};
            ASSERT_EQ(GetObjectW(look.*c.field, sizeof f, &f), int(sizeof f));
            EXPECT_STREQ(f.lfFaceName, c.face);
            EXPECT_EQ(f.lfHeight, (c.height * scale.dpi + 48) / 96);
            EXPECT_EQ(f.lfWeight, c.weight);
            EXPECT_EQ(f.lfQuality, CLEARTYPE_QUALITY);
            EXPECT_FALSE(f.lfItalic);
        }
        LOGFONTW f = {};
        GetObjectW(look.titleFont, sizeof f, &f);
        EXPECT_EQ(f.lfHeight, scale.title);
        GetObjectW(look.smallFont, sizeof f, &f);
        EXPECT_EQ(f.lfHeight, scale.small);
        // The test program carries no picture: the background stays null, not a crash.
        EXPECT_EQ(look.background, nullptr);
    }
    // Each making freed the fonts of the one before: the last one's are alive.
    const HFONT last = look.smallFont;
    makeLook(96);
    LOGFONTW gone = {};
    EXPECT_EQ(GetObjectW(last, sizeof gone, &gone), 0);
    writeLook() = saved;
}

TEST_F(Draw, VeilBlendsAtItsOpacity) {
    struct Case {
        BYTE opacity;
        COLORREF colour;
    } cases[] = {{255, amber}, {0, amber}, {128, white}, {200, panel}};
    int left = 10;
    for (const Case& c : cases) {
        veil(canvas.dc(), RECT{left, 10, left + 20, 30}, c.colour, c.opacity);
        for (POINT p : {POINT{left, 10}, POINT{left + 19, 29}, POINT{left + 7, 21}})
            EXPECT_TRUE(looksLike(canvas.at(p.x, p.y), blend(c.colour, c.opacity, backgroundAt(p.x, p.y))))
                << "opacity " << int(c.opacity) << " at " << p.x << "," << p.y;
        // Exclusive right and bottom edges.
        EXPECT_EQ(canvas.at(left + 20, 20), backgroundAt(left + 20, 20));
        EXPECT_EQ(canvas.at(left + 5, 30), backgroundAt(left + 5, 30));
        left += 40;
    }
    EXPECT_EQ(canvas.at(10, 10), amber);  // 255 is solid
    EXPECT_EQ(canvas.at(55, 15), backgroundAt(55, 15));  // 0 changes nothing
}

TEST_F(Draw, EmptyVeilDrawsNothingAndLeavesNothing) {
    const long before = liveGdiObjects();
    veil(canvas.dc(), RECT{40, 494, 40, 504}, amber, 255);
    veil(canvas.dc(), RECT{50, 50, 60, 50}, amber, 255);
    EXPECT_EQ(liveGdiObjects(), before);
    EXPECT_EQ(changedFromBackground(canvas, RECT{0, 0, 100, 520}), 0);
}

TEST_F(Draw, FrameDrawsNestedOutlinesInside) {
    frame(canvas.dc(), RECT{10, 10, 20, 20}, white, 2);
    for (POINT p : {POINT{10, 10}, POINT{19, 10}, POINT{10, 19}, POINT{19, 19}, POINT{11, 11}, POINT{18, 18},
                    POINT{15, 11}, POINT{11, 15}})
        EXPECT_EQ(canvas.at(p.x, p.y), white) << p.x << "," << p.y;
    for (POINT p : {POINT{12, 12}, POINT{17, 17}, POINT{20, 20}, POINT{9, 9}, POINT{20, 15}, POINT{15, 20}})
        EXPECT_EQ(canvas.at(p.x, p.y), backgroundAt(p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(changedFromBackground(canvas, RECT{0, 0, 30, 30}), 10 * 4 - 4 + 8 * 4 - 4);
}

TEST_F(Draw, TitleHaloGrowsWithItsRadiusAndSpacingIsReset) {
    // A light ground shows the dark halo; the text itself is white.
    Canvas light(300, 200);
    PatBlt(light.dc(), 0, 0, 300, 200, WHITENESS);
    veil(light.dc(), RECT{0, 0, 300, 200}, RGB(128, 128, 128), 255);
    SetBkMode(light.dc(), TRANSPARENT);
    // The halo is the dark ring around the white strokes; its area grows
    // clearly larger from radius 1 to radius 2.
    auto haloArea = [&](int radius, int y) {
        title(light.dc(), L"l", 20, y, look.titleFont, white, radius, 0);
        int dark = 0, bright = 0;
        for (int row = y; row < y + 80; ++row)
            for (int x = 0; x < 120; ++x) {
                const COLORREF p = light.at(x, row);
                if (GetRValue(p) < 60) ++dark;
                if (GetRValue(p) > 250) ++bright;
            }
        EXPECT_GT(bright, 100);
        return dark;
    };
    const double one = haloArea(1, 0);
    const double two = haloArea(2, 100);
    EXPECT_GT(one, 40);
    EXPECT_GT(two / one, 1.5);
    EXPECT_LT(two / one, 4.5);
    EXPECT_EQ(GetTextCharacterExtra(light.dc()), 0);

    // Extra spacing widens the text.
    Canvas wide(600, 100);
    SetBkMode(wide.dc(), TRANSPARENT);
    PatBlt(wide.dc(), 0, 0, 600, 100, WHITENESS);
    title(wide.dc(), L"Sylvaran", 10, 10, look.taglineFont, RGB(0, 0, 255), 1, 0);
    title(wide.dc(), L"Sylvaran", 10, 50, look.taglineFont, RGB(0, 0, 255), 1, 4);
    auto lastBlue = [&](int top) {
        int last = -1;
        for (int y = top; y < top + 30; ++y)
            for (int x = 0; x < 600; ++x) {
                const COLORREF p = wide.at(x, y);
                if (GetBValue(p) > 200 && GetRValue(p) < 60) last = std::max(last, x);
            }
        return last;
    };
    EXPECT_GE(lastBlue(50) - lastBlue(10), 7 * 4 - 2);
    EXPECT_EQ(GetTextCharacterExtra(wide.dc()), 0);
}

TEST_F(Draw, TextShowsAmpersandsKeepsToItsRectangleAndCastsAShadow) {
    text(canvas.dc(), L"A&B", RECT{10, 10, 300, 40}, ivory, look.bodyFont, 0);
    text(canvas.dc(), L"AB", RECT{10, 50, 300, 80}, ivory, look.bodyFont, 0);
    const auto withAmpersand = inkColumns(canvas, RECT{10, 10, 300, 42});
    const auto without = inkColumns(canvas, RECT{10, 50, 300, 82});
    EXPECT_EQ(withAmpersand.first, without.first);
    EXPECT_GT(withAmpersand.second - without.second, 5);  // the "&" takes room: no mnemonic

    // Too long for its rectangle: the ink stays inside, up to its right end.
    const std::wstring longText(200, L'W');
    text(canvas.dc(), longText, RECT{10, 100, 200, 130}, ivory, look.smallFont, 0);
    const auto ink = inkColumns(canvas, RECT{0, 90, 400, 140});
    EXPECT_EQ(ink.first >= 10 && ink.first < 14, true) << ink.first;
    EXPECT_LE(ink.second, 200);  // the shadow is clipped to the moved rectangle
    EXPECT_GT(ink.second, 180);
    // One line, centred: nothing above or below the rectangle's band.
    EXPECT_EQ(changedFromBackground(canvas, RECT{0, 131, 400, 160}), 0);
    EXPECT_EQ(changedFromBackground(canvas, RECT{0, 82, 400, 100}), 0);

    // Right alignment ends the ink at the rectangle's right edge (plus shadow).
    text(canvas.dc(), L"droite", RECT{300, 200, 600, 230}, ivory, look.smallFont, DT_RIGHT);
    const auto right = inkColumns(canvas, RECT{300, 195, 700, 235});
    EXPECT_GE(right.second, 595);
    EXPECT_LE(right.second, 601);

    // Shadow: near-black pixels exist one pixel right of and below the text.
    int shadowed = 0;
    for (int y = 10; y < 42; ++y)
        for (int x = 10; x < 300; ++x)
            if (distance(canvas.at(x, y), shadow) <= 8) ++shadowed;
    EXPECT_GT(shadowed, 5);
}

// The five looks of a button, told apart by the corner, the inner corner, a
// label-free fill pixel and the colour of the label's strokes.
TEST_F(Draw, ButtonLooks) {
    const RECT r = {700, 250, 960, 310};
    struct Case {
        const char* name;
        bool primary, enabled, pointerOn;
        int opacity;
        COLORREF corner;  // 0 means no outline
        COLORREF inner;   // 0 means no second outline
        COLORREF label;
    } cases[] = {
        {"disabled ordinary", false, false, false, 170, 0, 0, dim},
        {"disabled primary under pointer", true, false, true, 170, 0, 0, dim},
        {"ordinary", false, true, false, 170, 0, 0, ivory},
        {"primary", true, true, false, 170, amber, 0, amber},
        {"ordinary under pointer", false, true, true, 215, white, white, ivory},
        {"primary under pointer", true, true, true, 215, white, white, amber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        canvas.fillBackground();
        const POINT mouse = c.pointerOn ? POINT{800, 280} : POINT{-1, -1};
        button(canvas.dc(), r, L"Jouer", c.primary, c.enabled, mouse);
        const COLORREF fillAt = blend(panel, c.opacity, backgroundAt(950, 255));
        EXPECT_TRUE(looksLike(canvas.at(950, 255), fillAt));
        if (c.corner)
            EXPECT_EQ(canvas.at(700, 250), c.corner);
        else
            EXPECT_TRUE(looksLike(canvas.at(700, 250), blend(panel, c.opacity, backgroundAt(700, 250))));
        if (c.inner)
            EXPECT_EQ(canvas.at(701, 251), c.inner);
        else
            EXPECT_TRUE(looksLike(canvas.at(701, 251), blend(panel, c.opacity, backgroundAt(701, 251))));
        // The label starts 14 pixels in; its strokes are closest to its colour.
        const COLORREF stroke = brightest(canvas, RECT{714, 260, 790, 300});
        const COLORREF candidates[] = {dim, ivory, amber};
        COLORREF closest = dim;
        for (COLORREF k : candidates)
            if (distance(stroke, k) < distance(stroke, closest)) closest = k;
        EXPECT_EQ(closest, c.label);
        EXPECT_LE(distance(stroke, c.label), 40);
        const auto ink = inkColumns(canvas, RECT{703, 262, 800, 298}, panel, c.opacity);
        EXPECT_GE(ink.first, 714);
        EXPECT_LE(ink.first, 717);
    }
}

TEST_F(Draw, PointerOnTheExclusiveEdgesIsNotOverTheButton) {
    const RECT r = {700, 322, 960, 362};
    for (POINT p : {POINT{960, 340}, POINT{800, 362}, POINT{-1, -1}, POINT{699, 340}}) {
        canvas.fillBackground();
        button(canvas.dc(), r, L"Jouer avec la console", false, true, p);
        EXPECT_NE(canvas.at(700, 322), white) << p.x << "," << p.y;
    }
    for (POINT p : {POINT{959, 361}, POINT{700, 322}}) {
        canvas.fillBackground();
        button(canvas.dc(), r, L"Jouer avec la console", false, true, p);
        EXPECT_EQ(canvas.at(700, 322), white) << p.x << "," << p.y;
    }
}

TEST(GdiCount, SeesAnObjectLeftBehind) {
    const long before = liveGdiObjects();
    {
        GdiObject brush(CreateSolidBrush(amber));
        MemoryDc dc(nullptr);
        EXPECT_EQ(liveGdiObjects(), before + 2);
    }
    EXPECT_EQ(liveGdiObjects(), before);
    // A deliberate leak: an owner that is never destroyed.
    auto* leaked = new GdiObject(CreateSolidBrush(amber));
    EXPECT_EQ(liveGdiObjects(), before + 1);
    delete leaked;
    EXPECT_EQ(liveGdiObjects(), before);
    GdiObject failed(nullptr);  // failed creations count for nothing
    EXPECT_EQ(liveGdiObjects(), before);
}

}  // namespace
