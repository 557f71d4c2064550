// The release-notes panel: opening and closing, fetching (slow, missing,
// empty, unreachable, stale), and how the text is laid out and drawn.
#include <windows.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/window/draw.h"
#include "launcher/window/layout.h"
#include "launcher/window/notes.h"
#include "launcher/window/paint.h"
#include "tests/win32/support/test_env.h"
#include "tests/win32/window_support.h"

using namespace launcher;
using namespace windowtest;
using testenv::ServedFolder;
using testenv::TempFolder;

namespace {

const wchar_t noNotes[] = L"Pas de notes pour cette version.";
const wchar_t notesOutOfReach[] = L"Notes indisponibles pour le moment.";

int lineHeight(HFONT f) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight;
}

class Notes : public ::testing::Test {
protected:
    void SetUp() override {
        makeTestLook();
        freshState();
        writeStartup().window =
            CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        writeStartup().home = folder.path();
        auto s = shared.lock();
        s->rows = {makeRow("1.2.0", true, true), makeRow("1.1.0", true, false)};
        s->selected = 0;
    }
    void TearDown() override {
        // A fetch still under way must not reach the next test's state.
        EXPECT_TRUE(testenv::waitFor([] { return notesNow() != L"Chargement..."; }));
        DestroyWindow(startup.window);
        writeStartup().window = nullptr;
    }
    void useServer(const std::string& base) {
        testenv::writeFile(startup.home + L"launcher.cfg", "url=" + base + "\n");
    }
    static std::wstring notesNow() {
        auto s = shared.lock();
        return s->notes;
    }
    int repaintsPosted() {
        int n = 0;
        MSG m;
        while (PeekMessageW(&m, startup.window, repaintMessage, repaintMessage, PM_REMOVE)) ++n;
        return n;
    }
    // Leftmost column of the band [top, bottom) where `a` and `b` differ, or -1.
    static int firstDifferentColumn(const Canvas& a, const Canvas& b, int top, int bottom) {
        for (int x = LIST.left; x < LIST.right; ++x)
            for (int y = top; y < bottom; ++y)
                if (a.at(x, y) != b.at(x, y)) return x;
        return -1;
    }
    // The brightest pixel of the band where `a` differs from `b`.
    static COLORREF strokeColour(const Canvas& a, const Canvas& b, int top, int bottom) {
        COLORREF best = 0;
        int bestSum = -1;
        for (int y = top; y < bottom; ++y)
            for (int x = LIST.left; x < LIST.right; ++x) {
                const COLORREF p = a.at(x, y);
                const int sum = GetRValue(p) + GetGValue(p) + GetBValue(p);
                if (p != b.at(x, y) && sum > bestSum) {
                    bestSum = sum;
                    best = p;
                }
            }
        return best;
    }
    void showText(const std::wstring& text) {
        {
            auto s = shared.lock();
            s->notes = text;
            s->notesFor = "1.2.0";
        }
        own.showNotes = true;
        composeFrame(shown.dc(), own);
    }

    WindowState own;  // the window's own state, fresh for each test
    TempFolder folder{"notes-home"};
    ServedFolder served{"notes"};
    Canvas shown, bare;
};

TEST_F(Notes, OpeningShowsLoadingThenTheNotes) {
    served.put("versions/1.2.0.md", "Nouveautés\n- plus de chansons\n");
    useServer(testenv::httpBase() + "_/slow/1500/" + served.url().substr(testenv::httpBase().size()));
    showText(L"");  // the panel without text, to compare with
    bare.copyFrom(shown);
    own.showNotes = false;
    own.notesScroll = 90;
    toggleNotes(startup.window, own);
    EXPECT_TRUE(own.showNotes);
    EXPECT_EQ(own.notesScroll, 0);
    {
        auto s = shared.lock();
        EXPECT_EQ(s->notes, L"Chargement...");
        EXPECT_EQ(s->notesFor, "1.2.0");
    }
    // While loading: one heading line, bold amber from x 56.
    composeFrame(shown.dc(), own);
    ASSERT_EQ(notesNow(), L"Chargement...");  // the slow answer was not in yet
    const int bold = lineHeight(look.boldFont);
    EXPECT_EQ(own.notesHeight, bold + 4);
    const int left = firstDifferentColumn(shown, bare, 160, 160 + bold);
    EXPECT_GE(left, 56);
    EXPECT_LE(left, 59);
    EXPECT_LE(distance(strokeColour(shown, bare, 160, 160 + bold), amber), 40);

    ASSERT_TRUE(testenv::waitFor([] { return notesNow() == L"Nouveautés\n- plus de chansons\n"; }));
    EXPECT_GE(repaintsPosted(), 1);

    // Closing keeps the text; reopening fetches again from the top.
    toggleNotes(startup.window, own);
    EXPECT_FALSE(own.showNotes);
    EXPECT_EQ(notesNow(), L"Nouveautés\n- plus de chansons\n");
    own.notesScroll = 40;
    toggleNotes(startup.window, own);
    EXPECT_EQ(own.notesScroll, 0);
    EXPECT_EQ(notesNow(), L"Chargement...");
    ASSERT_TRUE(testenv::waitFor([] { return notesNow() != L"Chargement..."; }));
    const auto asked = served.requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "versions/1.2.0.md"), 2);
}

TEST_F(Notes, MissingNotesAndNotesOutOfReachAreToldApart) {
    served.put("versions/1.1.0.md", "");
    served.put("versions/1.3.0.md", std::string(1100000, 'a'));  // over the text limit
    const std::string servedPath = served.url().substr(testenv::httpBase().size());
    struct Case {
        const char* name;
        std::string base;
        std::string version;
        const wchar_t* shown;
    } cases[] = {
        {"missing file", served.url(), "1.2.0", noNotes},
        {"empty file", served.url(), "1.1.0", noNotes},
        {"server error", testenv::httpBase() + "_/status/500/" + servedPath, "1.1.0", notesOutOfReach},
        {"no server", "http://127.0.0.1:9/", "1.2.0", notesOutOfReach},
        {"cut answer", testenv::httpBase() + "_/cut/3/" + servedPath, "1.3.0", notesOutOfReach},
        {"over the size limit", served.url(), "1.3.0", notesOutOfReach},
        {"untrusted server", served.url(testenv::untrustedBase()), "1.2.0", notesOutOfReach},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useServer(c.base);
        {
            auto s = shared.lock();
            s->notesFor = c.version;
            s->notes = L"Chargement...";
        }
        loadNotes(c.version);
        EXPECT_EQ(notesNow(), c.shown);
    }
}

TEST_F(Notes, NoSelectionOpensNothing) {
    {
        auto s = shared.lock();
        s->selected = -1;
        s->notes = L"avant";
    }
    toggleNotes(startup.window, own);
    EXPECT_FALSE(own.showNotes);
    EXPECT_EQ(notesNow(), L"avant");
}

TEST_F(Notes, AnAnswerForAnotherVersionIsDropped) {
    served.put("versions/1.2.0.md", "notes de la 1.2.0");
    served.put("versions/1.1.0.md", "notes de la 1.1.0");
    useServer(served.url());
    repaintsPosted();
    {
        auto s = shared.lock();
        s->notesFor = "1.1.0";
        s->notes = L"Chargement...";
    }
    loadNotes("1.2.0");
    EXPECT_EQ(notesNow(), L"Chargement...");
    EXPECT_EQ(repaintsPosted(), 1);  // still a repaint, nothing else
    loadNotes("1.1.0");
    EXPECT_EQ(notesNow(), L"notes de la 1.1.0");

    // Through the panel: A's slow answer arrives after B was asked for.
    useServer(testenv::httpBase() + "_/slow/1200/" + served.url().substr(testenv::httpBase().size()));
    {
        auto s = shared.lock();
        s->notesFor.clear();
        s->selected = 0;
    }
    toggleNotes(startup.window, own);  // asks for 1.2.0, slowly
    ASSERT_TRUE(testenv::waitFor([&] {
        const auto asked = served.requests();
        return std::count(asked.begin(), asked.end(), "versions/1.2.0.md") == 2;
    }));
    useServer(served.url());
    repaintsPosted();
    own.showNotes = false;
    {
        auto s = shared.lock();
        s->selected = 1;
    }
    toggleNotes(startup.window, own);  // asks for 1.1.0, at once
    // Two repaints: B's answer, then A's, which changes nothing.
    int seen = 0;
    ASSERT_TRUE(testenv::waitFor([&] { return (seen += repaintsPosted()) >= 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(notesNow(), L"notes de la 1.1.0");
}

TEST_F(Notes, HeadingsAndBulletsHaveTheirFontsColoursAndLeftEdges) {
    showText(L"");
    bare.copyFrom(shown);
    showText(L"## Nouveautés & corrections\n- un tiret\n\u2022 une puce");
    const int bold = lineHeight(look.boldFont), small = lineHeight(look.smallFont);
    ASSERT_NE(bold, small);
    EXPECT_EQ(own.notesHeight, bold + 4 + small + 2 + small + 2);
    struct Band {
        const char* name;
        int top, height, left;
        COLORREF colour;
    } bands[] = {
        {"heading", 160, bold, 56, amber},
        {"hyphen", 160 + bold + 4, small, 68, ivory},
        {"bullet", 160 + bold + 4 + small + 2, small, 68, ivory},
    };
    for (const Band& b : bands) {
        SCOPED_TRACE(b.name);
        const int left = firstDifferentColumn(shown, bare, b.top, b.top + b.height);
        EXPECT_GE(left, b.left);
        EXPECT_LE(left, b.left + 3);
        const COLORREF stroke = strokeColour(shown, bare, b.top, b.top + b.height);
        const COLORREF other = b.colour == amber ? ivory : amber;
        EXPECT_LT(distance(stroke, b.colour), distance(stroke, other));
        EXPECT_LE(distance(stroke, b.colour), 40);
    }
    // The gap between lines is empty.
    EXPECT_EQ(differences(shown, bare, RECT{40, 160 + bold + 4 + small, 660, 160 + bold + 4 + small + 2}), 0);
    // The number signs and the "&" are drawn: the heading is wider than without them.
    Canvas plain;
    showText(L"Nouveautés  corrections");
    plain.copyFrom(shown);
    showText(L"## Nouveautés & corrections");
    auto lastColumn = [&](const Canvas& c) {
        int last = -1;
        for (int x = LIST.left; x < LIST.right; ++x)
            for (int y = 160; y < 160 + bold; ++y)
                if (c.at(x, y) != bare.at(x, y)) last = x;
        return last;
    };
    EXPECT_GT(lastColumn(shown) - lastColumn(plain), 20);
}

TEST_F(Notes, EmptyLinesLineEndsWrappingAndClipping) {
    const int bold = lineHeight(look.boldFont);
    struct Case {
        const wchar_t* text;
        int height;
    } cases[] = {
        {L"A\nB", 2 * (bold + 4)},
        {L"A\n\n\nB", 2 * (bold + 4) + 20},
        {L"A\r\n\r\n\r\nB\r\n", 2 * (bold + 4) + 20},
        {L"A\n", bold + 4},
        {L"\n", 10},
    };
    for (const Case& c : cases) {
        showText(c.text);
        EXPECT_EQ(own.notesHeight, c.height) << static_cast<int>(std::wstring(c.text).size());
    }
    // A line too long for the panel wraps onto several lines within x 644.
    std::wstring longLine;
    for (int i = 0; i < 60; ++i) longLine += L"mot ";
    showText(longLine);
    EXPECT_GE(own.notesHeight, 3 * bold + 4);
    showText(L"");
    bare.copyFrom(shown);
    showText(longLine);
    EXPECT_EQ(differences(shown, bare, RECT{644, 150, 660, 440}), 0);

    // Scrolled text stays inside the band 160..430.
    std::wstring many;
    for (int i = 0; i < 40; ++i) many += L"Ligne " + std::to_wstring(i) + L"\n";
    own.notesScroll = 10;
    showText(many);
    EXPECT_EQ(own.notesHeight, 40 * (bold + 4));
    EXPECT_GT(differences(shown, bare, RECT{56, 160, 644, 430}), 100);
    EXPECT_EQ(differences(shown, bare, RECT{41, 151, 659, 160}), 0);
    EXPECT_EQ(differences(shown, bare, RECT{41, 430, 659, 439}), 0);
}

}  // namespace

namespace {

std::wstring linesOfText(int n) {
    std::wstring text;
    for (int i = 0; i < n; ++i) text += L"Ligne " + std::to_wstring(i) + L"\n";
    return text;
}

}  // namespace

TEST_F(Notes, AThinIndicatorShowsWhereTheViewIsInTallNotes) {
    showText(L"");
    bare.copyFrom(shown);
    const RECT edge = {notesTrack.left - 2, LIST.top + 1, LIST.right - 1, LIST.bottom - 1};

    // Notes that fit draw nothing at the edge.
    showText(linesOfText(5));
    ASSERT_LE(own.notesHeight, notesVisibleHeight);
    EXPECT_EQ(differences(shown, bare, edge), 0);

    showText(linesOfText(100));
    const int height = own.notesHeight;
    ASSERT_GT(height, 4 * notesVisibleHeight);
    const int range = height - notesVisibleHeight;
    struct Case {
        const char* name;
        int scroll;
    } cases[] = {{"top", 0}, {"middle", range / 2}, {"end", range}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        own.notesScroll = c.scroll;
        composeFrame(shown.dc(), own);
        const RECT thumb = notesThumb(height, c.scroll);
        EXPECT_EQ(thumb.bottom - thumb.top, std::max(notesThumbMinimum, notesVisibleHeight * notesVisibleHeight / height));
        // The thumb is where the view is: at the top, in the middle, at the bottom of the track.
        const int middle = (thumb.top + thumb.bottom) / 2;
        const int expected = notesClip.top + (notesVisibleHeight - (thumb.bottom - thumb.top)) * c.scroll / range +
                             (thumb.bottom - thumb.top) / 2;
        EXPECT_NEAR(middle, expected, 1);
        // Sand over the panel, strong on the thumb, faint on the rest of the track.
        const int x = (notesTrack.left + notesTrack.right) / 2;
        const COLORREF track = bare.at(x, middle);
        EXPECT_TRUE(looksLike(shown.at(x, middle), blend(sand, 200, blend(sand, 40, track)), 2));
        const int away = c.scroll < range / 2 ? notesClip.bottom - 3 : notesClip.top + 2;
        EXPECT_TRUE(looksLike(shown.at(x, away), blend(sand, 40, bare.at(x, away)), 2));
        // Nothing outside the track: the text keeps its band, the frame its place.
        EXPECT_EQ(differences(shown, bare, RECT{notesClip.right, LIST.top + 1, notesTrack.left, LIST.bottom - 1}), 0);
        EXPECT_EQ(differences(shown, bare, RECT{notesTrack.right, LIST.top + 1, LIST.right - 1, LIST.bottom - 1}), 0);
        EXPECT_EQ(differences(shown, bare, RECT{notesTrack.left, LIST.top + 1, notesTrack.right, notesClip.top}), 0);
    }
}

TEST_F(Notes, TheLayoutFollowsEveryChangeOfTheText) {
    // Texts of one length that lay out differently: a kept layout must be
    // told apart by content, not by size.
    const int bold = lineHeight(look.boldFont), small = lineHeight(look.smallFont);
    struct Case {
        const wchar_t* text;
        int height;
    } cases[] = {
        {L"A\nB\nC", 3 * (bold + 4)},
        {L"A\n-\nC", 2 * (bold + 4) + small + 2},
        {L"A\n\nC", 2 * (bold + 4) + 10},
        {L"A\nB\nC", 3 * (bold + 4)},
    };
    for (const Case& c : cases) {
        showText(c.text);
        EXPECT_EQ(own.notesHeight, c.height) << launcher::toUtf8(c.text);
    }
    // Drawn from the layout: the same text paints the same pixels as a fresh window would.
    Canvas fresh;
    WindowState other;
    other.showNotes = true;
    composeFrame(fresh.dc(), other);
    EXPECT_EQ(differences(shown, fresh, LIST), 0);
}
