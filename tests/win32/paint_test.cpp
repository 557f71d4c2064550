// The whole window composed into an off-screen canvas, read at the layout's
// coordinates. Texts are checked against a reference drawn with the same
// primitive over the same ground, so a wrong string shows as changed pixels.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "launcher/core/state.h"
#include "launcher/window/draw.h"
#include "launcher/window/elide.h"
#include "launcher/window/gdi.h"
#include "launcher/window/layout.h"
#include "launcher/window/paint.h"
#include "tests/win32/window_support.h"

using namespace launcher;
using namespace windowtest;

namespace {

// Sets shared state and the window's own state, composes a frame from both off screen, then judges
// it by its pixels. Fixed points are compared with known colours or blends, and texts and buttons
// with a reference built from the same frame. A test changes the state first, composes second and
// compares last, because the comparisons read whatever frame_ holds from the latest compose. The
// shared lock is released before composing, while pointer position and notes view go in through
// own. Many zero-difference checks are paired with one that must differ, so that an empty drawing
// cannot pass.
class Paint : public ::testing::Test {
protected:
    void SetUp() override {
        makeTestLook();
        freshState();
    }
    void compose(Canvas& c) { composeFrame(c.dc(), own); }
    void compose() { compose(frame_); }

    // `reference` = the frame with `r` put back to `ground`, then `draw` on it.
    template <typename Draw>
    int differsFromReference(RECT r, const Canvas& ground, Draw draw) {
        // Starting from a copy of the frame makes everything outside r equal by construction, so
        // only r is judged. The ground has to be what lay under the drawing when the frame was
        // composed: the plain background for labels beside the panel, the bare list panel for
        // rows.
        Canvas reference;
        reference.copyFrom(frame_);
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) reference.set(x, y, ground.at(x, y));
        // A device context starts in OPAQUE mode, in which GDI fills the box behind the glyphs.
        // Transparent mode keeps the restored ground visible between them.
        SetBkMode(reference.dc(), TRANSPARENT);
        draw(reference.dc());
        return differences(frame_, reference, r);
    }
    int textDiffers(RECT r, const std::wstring& s, COLORREF colour, HFONT f, unsigned flags) {
        // The text is laid out in r but compared over one more column and row, so a glyph that
        // spills a pixel past the right or bottom edge is still counted.
        return differsFromReference(RECT{r.left, r.top, r.right + 1, r.bottom + 1}, background(),
                                    [&](HDC dc) { text(dc, s, r, colour, f, flags); });
    }
    const Canvas& background() {
        // Filled on first use and then kept for the rest of the test. GoogleTest builds a new
        // fixture for each test, so the flag starts false again every time.
        if (!backgroundReady_) {
            background_.fillBackground();
            backgroundReady_ = true;
        }
        return background_;
    }
    void setRows(int n, int scrollTo = 0, int select = -1) {
        auto s = shared.lock();
        s->rows.clear();
        // Versions run from newest to oldest: with n = 3 the rows are 1.3.0, 1.2.0 and 1.1.0. They
        // are published but not installed, which is why a selected row gives the label "Installer
        // et jouer" unless a test changes the flags.
        for (int i = 0; i < n; ++i)
            s->rows.push_back(makeRow("1." + std::to_string(n - i) + ".0", true, false));
        s->scroll = scrollTo;
        // An index into rows, not into the visible slots; -1 means that no row is chosen.
        s->selected = select;
    }

    WindowState own;  // the window's own state, fresh for each test
    Canvas frame_;
    Canvas background_;
    bool backgroundReady_ = false;
};

TEST_F(Paint, BackgroundIsCopiedPixelForPixel) {
    compose();
    for (POINT p : {POINT{0, 0}, POINT{5, 300}, POINT{999, 519}, POINT{680, 120}, POINT{990, 200}})
        EXPECT_EQ(frame_.at(p.x, p.y), backgroundAt(p.x, p.y)) << p.x << "," << p.y;
    // The list panel is veiled and framed in bronze.
    EXPECT_EQ(frame_.at(40, 150), bronze);
    // The panel's last pixel, one short of 660 and 440, because a RECT excludes its right and
    // bottom edges.
    EXPECT_EQ(frame_.at(659, 439), bronze);
    EXPECT_TRUE(looksLike(frame_.at(600, 430), blend(panel, 200, backgroundAt(600, 430))));
}

TEST_F(Paint, ProgressBar) {
    // The picture under the veil changes from pixel to pixel, so the expected track colour is
    // blended from the background at the very point that is read.
    const COLORREF trackAt500 = blend(panel, 220, backgroundAt(500, 499));
    struct Case {
        float value;
        bool track;
        int fillEnd;  // first column after the fill
    } cases[] = {{-1.0f, false, 0}, {-0.25f, false, 0}, {0.0f, true, 40},  {0.5f, true, 500},
                 {1.0f, true, 960}, {1.5f, true, 960},  {0.25f, true, 270}};
    // The fill ends at 40 + 920 * value: 0.25 gives 270 and 0.5 gives 500. Values above 1 stop at
    // 960 like 1 itself, and a negative value means that no bar is drawn, not even its track.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        shared.lock()->progress = c.value;
        compose();
        if (!c.track) {
            EXPECT_EQ(changedFromBackground(frame_, RECT{40, 494, 960, 504}), 0);
            continue;
        }
        // Frame on the track's edge, track colour inside, fill up to its end.
        EXPECT_EQ(frame_.at(40, 499), bronze);
        EXPECT_EQ(frame_.at(959, 499), bronze);
        EXPECT_EQ(frame_.at(500, 494), bronze);
        EXPECT_EQ(frame_.at(500, 503), bronze);
        // An end of 40 means an empty fill, which has no last column to read. For a full bar
        // column 959 belongs to the bronze frame, so 958 is read instead.
        if (c.fillEnd > 41) {
            // The last filled column (959 is under the frame).
            EXPECT_EQ(frame_.at(c.fillEnd - 1 < 959 ? c.fillEnd - 1 : 958, 499), amber);
        }
        // A full bar has no track left after the fill, so only shorter fills are checked on that
        // side.
        if (c.fillEnd < 959) {
            const int after = c.fillEnd > 41 ? c.fillEnd : 41;  // 40 is under the frame
            EXPECT_NE(frame_.at(after, 499), amber);
            EXPECT_TRUE(looksLike(frame_.at(after, 499), blend(panel, 220, backgroundAt(after, 499))));
        }
        if (c.value == 0.0f) {
            EXPECT_TRUE(looksLike(frame_.at(41, 499), blend(panel, 220, backgroundAt(41, 499))));
        }
        // At one half both sides of the border are pinned: 499 is the last amber column and 500
        // the first one of the track, so a fill that is off by one fails here.
        if (c.value == 0.5f) {
            EXPECT_EQ(frame_.at(499, 499), amber);
            EXPECT_TRUE(looksLike(frame_.at(500, 499), trackAt500));
        }
    }
}

TEST_F(Paint, SelectedRowHasItsWashAndWhiteFrameEvenUnderThePointer) {
    setRows(3, 0, 1);
    const RECT one = slotRect(1), two = slotRect(2);
    Canvas list;  // the panel without rows, to know what lies under a slot
    {
        auto s = shared.lock();
        // Only the rows go; selected still holds 1 with nothing behind it during this compose. The
        // next setRows puts both back.
        s->rows.clear();
    }
    compose(list);
    setRows(3, 0, 1);

    // The pointer lies inside the selected row, so hover and selection compete for the same frame
    // and white has to win.
    own.mouse = POINT{300, one.top + 5};
    compose();
    // Two opposite corners and a point on the top edge: the row's frame runs from column 44 to
    // column 655 and from the slot's top to its bottom - 1.
    for (POINT p : {POINT{44, one.top}, POINT{655, one.bottom - 1}, POINT{300, one.top}})
        EXPECT_EQ(frame_.at(p.x, p.y), white);
    // Inside: a white wash at 28 over the panel, where no text is.
    EXPECT_TRUE(looksLike(frame_.at(650, one.top + 2), blend(white, 28, list.at(650, one.top + 2))));
    // Column 650 is right of 644, where the row details end, so no glyph can disturb the
    // comparison with the bare panel.
    EXPECT_TRUE(looksLike(frame_.at(650, two.top + 2), list.at(650, two.top + 2)));  // others: no wash
    EXPECT_NE(frame_.at(44, two.top), bronze);

    // The pointer on another row gives that row a bronze frame, and the
    // selected row keeps its look.
    own.mouse = POINT{655, two.bottom - 1};
    // The pointer now sits on the slot's last pixel, 655 and bottom - 1, which still counts as
    // inside; one column further the hover has to vanish.
    compose();
    EXPECT_EQ(frame_.at(44, two.top), bronze);
    EXPECT_EQ(frame_.at(655, two.bottom - 1), bronze);
    EXPECT_TRUE(looksLike(frame_.at(650, two.top + 2), list.at(650, two.top + 2)));
    EXPECT_EQ(frame_.at(44, one.top), white);
    // Past the row's right edge: no hover.
    own.mouse = POINT{656, two.top + 5};
    compose();
    EXPECT_NE(frame_.at(44, two.top), bronze);
}

TEST_F(Paint, DisabledButtonUnderThePointerKeepsItsLook) {
    setRows(2, 0, 0);
    own.mouse = POINT{800, 280};
    {
        auto s = shared.lock();
        // A version is chosen, so busy alone is what disables the button here.
        s->busy = true;
    }
    compose();
    // The corner has the same veil of 170 as the inside, so no outline is drawn, although the
    // pointer is over the button.
    EXPECT_TRUE(looksLike(frame_.at(700, 250), blend(panel, 170, backgroundAt(700, 250))));
    EXPECT_TRUE(looksLike(frame_.at(701, 251), blend(panel, 170, backgroundAt(701, 251))));
    EXPECT_TRUE(looksLike(frame_.at(950, 300), blend(panel, 170, backgroundAt(950, 300))));
    // Dim label, as a disabled primary button is drawn without any pointer.
    const POINT pointer = own.mouse;
    // The frame was composed with the pointer over the button, while the reference is drawn with
    // the pointer away. Equality shows that hover has no effect on a disabled button, so nothing
    // may be composed between the two.
    own.mouse = POINT{-1, -1};
    EXPECT_EQ(differsFromReference(
                  RECT{700, 250, 961, 311}, background(),
                  [&](HDC dc) { button(dc, PLAY, L"Installer et jouer", true, false, own.mouse); }),
              0);
    own.mouse = pointer;

    // The same pointer over the enabled button: white outline, 215.
    {
        auto s = shared.lock();
        s->busy = false;
    }
    compose();
    // This point and the next one inwards are both white: the hover outline is two pixels thick.
    EXPECT_EQ(frame_.at(700, 250), white);
    EXPECT_EQ(frame_.at(701, 251), white);
    EXPECT_TRUE(looksLike(frame_.at(950, 300), blend(panel, 215, backgroundAt(950, 300))));
}

TEST_F(Paint, ListCounter) {
    struct Case {
        int rows, scroll;
        const wchar_t* counter;  // null: no counter
    } cases[] = {{7, 0, nullptr},
                 {0, 0, nullptr},
                 {8, 0, L"1-7 sur 8  (molette pour défiler)"},
                 {8, 1, L"2-8 sur 8  (molette pour défiler)"},
                 {8, 2, L"3-8 sur 8  (molette pour défiler)"},
                 {12, 0, L"1-7 sur 12  (molette pour défiler)"}};
    // Seven slots fit, so a counter appears from eight rows on. It shows scroll + 1 to the smaller
    // of scroll + 7 and the row count: with 8 rows and scroll 2 that is 3 to 8, not 3 to 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows * 100 + c.scroll);
        setRows(c.rows, c.scroll);
        compose();
        if (!c.counter) {
            EXPECT_EQ(changedFromBackground(frame_, RECT{40, 441, 661, 464}), 0);
            continue;
        }
        // Guards the comparison that follows: if the text primitive drew nothing, frame and
        // reference would agree on bare ground and any string would pass.
        EXPECT_GT(changedFromBackground(frame_, RECT{40, 441, 661, 464}), 50);
        EXPECT_EQ(textDiffers(listCounter, c.counter, grey, look.smallFont, 0), 0);
    }
    // The check itself tells strings apart.
    setRows(8, 0);
    compose();
    EXPECT_GT(textDiffers(listCounter, L"1-8 sur 8  (molette pour défiler)", grey, look.smallFont, 0),
              20);
    // This string differs from the right one by a single space before the bracket, which is enough
    // to shift the rest of the line.
    EXPECT_GT(textDiffers(listCounter, L"1-7 sur 8 (molette pour défiler)", grey, look.smallFont, 0),
              20);
}

TEST_F(Paint, RowSlotsFollowTheScroll) {
    Canvas list;
    compose(list);  // no rows: the bare panel
    // A scroll of 2 goes one past what fills the panel (8 - 7 = 1). The paint takes it as it is
    // and leaves the last slot empty. slotRect counts slots on screen, so slot i shows row i + 2.
    setRows(8, 2);
    compose();
    // Slots 0 to 5 show rows 2 to 7; slot 6 is empty.
    for (int i = 0; i < 6; ++i) EXPECT_GT(differences(frame_, list, slotRect(i)), 100) << i;
    EXPECT_EQ(differences(frame_, list, slotRect(6)), 0);
}

TEST_F(Paint, RowDetails) {
    Canvas list;
    // Composed before any row exists, this bare panel is the ground for the row texts. It fits
    // only rows without wash or hover, hence selected = -1 in the loop.
    compose(list);
    struct Case {
        const char* name;
        std::string server;
        std::vector<Row> rows;
        int index;
        const wchar_t* details;
        COLORREF colour;
    } cases[] = {
        {"no server version, installed", "", {makeRow("1.1.0", false, true)}, 0, L"installée", amber},
        {"no server version, latest not downloaded",
         "",
         {makeRow("1.2.0", true, false, "2024-05-01"), makeRow("1.1.0", true, true)},
         0,
         L"dernière  ·  non téléchargée",
         amber},
        {"latest, installed, joins the server",
         "1.2.0",
         {makeRow("1.2.0", true, true, "2024-05-01")},
         0,
         L"dernière  ·  installée  ·  rejoint le serveur",
         amber},
        {"installed, unpublished, other server",
         "1.2.0",
         {makeRow("1.2.0", true, false), makeRow("1.0.0", false, true)},
         1,
         L"installée  ·  ne rejoint pas le serveur",
         grey},
        {"latest, unfinished, joins the server",
         "1.2.0",
         {unfinishedRow("1.2.0", true)},
         0,
         L"dernière  ·  incomplète  ·  rejoint le serveur",
         amber},
        {"unfinished, unpublished", "", {makeRow("1.2.0", true, false), unfinishedRow("1.0.0", false)}, 1,
         L"incomplète", amber},
        {"latest is the first published row, not the first row",
         "1.0.0",
         {makeRow("2.0.0", false, true), makeRow("1.5.0", true, false, "2024-06-30")},
         1,
         L"dernière  ·  non téléchargée  ·  ne rejoint pas le serveur",
         grey},
    };
    // The details join up to three parts in a fixed order: latest, install state, relation to the
    // server. The last part is left out while the server version is unknown. Grey marks a row that
    // does not join a known server version, and amber the rest. The final case also leaves its
    // frame, with server version 1.0.0, for the server line check after the loop, so a case added
    // at the end has to keep that version.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto s = shared.lock();
            s->rows = c.rows;
            s->serverVersion = c.server;
            s->selected = -1;
        }
        compose();
        const Row& row = c.rows[c.index];
        const RECT slot = slotRect(c.index);
        auto drawRow = [&](const std::wstring& details, COLORREF colour) {
            return differsFromReference(
                RECT{slot.left, slot.top, slot.right + 1, slot.bottom + 1}, list, [&](HDC dc) {
                    // All three texts of the row go into one reference, because the compared area
                    // is the whole slot and a text left out would count as a difference. Copying
                    // char by char is enough for ASCII version names and dates.
                    text(dc, std::wstring(row.version.text.begin(), row.version.text.end()),
                         RECT{56, slot.top, 656, slot.bottom}, white, look.boldFont, 0);
                    text(dc, std::wstring(row.version.date.begin(), row.version.date.end()),
                         RECT{144, slot.top, 656, slot.bottom}, grey, look.smallFont, 0);
                    text(dc, details, RECT{44, slot.top, 644, slot.bottom}, colour, look.smallFont,
                         DT_RIGHT);
                });
        };
        EXPECT_EQ(drawRow(c.details, c.colour), 0);
        // The right words in the other colour have to differ, otherwise the zero above would say
        // nothing about the colour.
        EXPECT_GT(drawRow(c.details, c.colour == amber ? grey : amber), 0);
    }
    // The server line.
    EXPECT_EQ(
        textDiffers(serverLine, L"Le serveur est en version 1.0.0", ivory, look.smallFont, DT_RIGHT),
        0);
    {
        auto s = shared.lock();
        s->serverVersion.clear();
    }
    // The server line is read from the frame, so clearing the version shows only after a new
    // compose.
    compose();
    EXPECT_EQ(
        textDiffers(serverLine, L"Version du serveur inconnue", ivory, look.smallFont, DT_RIGHT), 0);
}

TEST_F(Paint, OfflineOnlyWhenIdle) {
    struct Case {
        bool online, busy, shown;
    } cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    // The four combinations of both flags: the words appear only when offline and idle, since a
    // running worker hides them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.online * 2 + c.busy);
        {
            auto s = shared.lock();
            s->online = c.online;
            s->busy = c.busy;
        }
        compose();
        const RECT band = {600, 40, 961, 64};
        if (c.shown) {
            EXPECT_EQ(textDiffers(offlineLine, L"Hors ligne", grey, look.smallFont, DT_RIGHT), 0);
        } else {
            EXPECT_EQ(changedFromBackground(frame_, band), 0);
        }
        // Checks both directions at once. For the shown case it also proves that there is real
        // text in the band, not two equal blanks.
        EXPECT_EQ(changedFromBackground(frame_, band) > 20, c.shown);
    }
}

TEST_F(Paint, TheTopRightNamesWhyTheListWasNotUsed) {
    for (const wchar_t* words : {L"Serveur refusé", L"Réponse 404 du serveur", L"Liste illisible"}) {
        {
            auto s = shared.lock();
            s->online = false;
            s->busy = false;
            // With a reason set, its words take the place of "Hors ligne", which the last check of
            // the loop confirms.
            s->listFailure = words;
        }
        compose();
        EXPECT_EQ(textDiffers(offlineLine, words, grey, look.smallFont, DT_RIGHT), 0);
        EXPECT_GT(textDiffers(offlineLine, L"Hors ligne", grey, look.smallFont, DT_RIGHT), 0);
    }
}

TEST_F(Paint, AStatusTooLongForItsLineLosesItsMiddleNotItsEnd) {
    const std::wstring path = L"data/musique/" + std::wstring(110, L'p') + L"/for\u00EAt.ogg";
    const std::wstring base = L"https://mises-a-jour.example/" + std::wstring(120, L'b') + L"/";
    struct Case {
        std::wstring status;
        std::wstring end;
    } cases[] = {
        {L"\u00C9chec : t\u00E9l\u00E9chargement de " + path + L" coup\u00E9", L"ogg coup\u00E9"},
        {L"\u00C9chec : " + path + L" a r\u00E9pondu 404", L"ogg a r\u00E9pondu 404"},
        {L"\u00C9chec : impossible de joindre " + base + L"versions/1.5.0.txt (erreur 12029)",
         L"(erreur 12029)"},
    };
    for (const Case& c : cases) {
        shared.lock()->status = c.status;
        compose();
        // The expected text comes from elideMiddle itself, measured with the same font and width
        // as the line. That ties the paint to this function, while the suffix check below pins
        // what the function must keep.
        const std::wstring shown = elideMiddle(frame_.dc(), look.smallFont, c.status,
                                               statusLine.right - statusLine.left);
        // The status has to be really too long for the line; if it fitted, the checks below would
        // prove nothing about shortening.
        ASSERT_NE(shown, c.status);
        EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end);
        EXPECT_EQ(textDiffers(statusLine, shown, ivory, look.smallFont, 0), 0);
        // What a plain end cut would have drawn is not what is drawn.
        EXPECT_GT(textDiffers(statusLine, c.status, ivory, look.smallFont, 0), 0);
    }
}

TEST_F(Paint, RightColumnLabelsAndEnabledRules) {
    struct Case {
        const char* name;
        int rows;
        bool installed, unfinished, busy, notes;
        int selected;
        const wchar_t* play;
        bool playEnabled, uninstallEnabled;
        const wchar_t* changes;
        bool changesEnabled;
        const wchar_t* chosen;
    } cases[] = {
        {"no rows", 0, false, false, false, false, -1, L"Jouer", false, false, L"Nouveautés", false, L""},
        {"rows, none chosen", 2, true, false, false, false, -1, L"Jouer", false, false, L"Nouveautés", false, L""},
        {"not downloaded", 2, false, false, false, false, 1, L"Installer et jouer", true, false, L"Nouveautés", true,
         L"Version choisie : 1.1.0"},
        {"installed", 2, true, false, false, false, 0, L"Jouer", true, true, L"Nouveautés", true,
         L"Version choisie : 1.2.0"},
        {"installed while busy", 2, true, false, true, false, 0, L"Jouer", false, false, L"Nouveautés", true,
         L"Version choisie : 1.2.0"},
        {"unfinished", 2, false, true, false, false, 1, L"Reprendre et jouer", true, true, L"Nouveautés", true,
         L"Version choisie : 1.1.0"},
        {"notes shown", 2, true, false, true, true, 0, L"Jouer", false, false, L"Retour aux versions", true,
         L"Version choisie : 1.2.0"},
    };
    // The pointer stays off the window, so no button gets its hover look and only label and
    // enabled state decide the pixels.
    own.mouse = POINT{-1, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows, 0, c.selected);
        {
            auto s = shared.lock();
            // Overwrites the flags from setRows on both rows, so the case holds whichever row is
            // selected (0 is 1.2.0, 1 is 1.1.0). Playing needs a chosen row and no running worker.
            // Uninstalling also needs files on disk, finished or not. The notes button needs only
            // a chosen row and stays enabled while busy.
            for (Row& r : s->rows) {
                r.installed = c.installed;
                r.unfinished = c.unfinished;
            }
            s->busy = c.busy;
            // Notes text is present in every case, so only own.showNotes can switch the button to
            // "Retour aux versions".
            s->notes = L"x";
        }
        own.showNotes = c.notes;
        compose();
        auto buttonDiffers = [&](RECT r, const wchar_t* label, bool primary, bool enabled) {
            return differsFromReference(RECT{r.left, r.top, r.right + 1, r.bottom + 1}, background(),
                                        [&](HDC dc) { button(dc, r, label, primary, enabled, own.mouse); });
        };
        EXPECT_EQ(buttonDiffers(PLAY, c.play, true, c.playEnabled), 0);
        EXPECT_EQ(buttonDiffers(PLAY_LOG, L"Jouer avec la console", false, c.playEnabled), 0);
        EXPECT_EQ(buttonDiffers(UNINSTALL, L"Désinstaller cette version", false, c.uninstallEnabled), 0);
        EXPECT_EQ(buttonDiffers(CHANGES, c.changes, false, c.changesEnabled), 0);
        // The opposite enabled state has to look different, or the equal results above would not
        // tell enabled from disabled.
        EXPECT_GT(buttonDiffers(PLAY, c.play, true, !c.playEnabled), 0);
        EXPECT_EQ(textDiffers(chosenLine, c.chosen, cream, look.bodyFont, 0), 0);
    }
}

TEST_F(Paint, KeepOpenBox) {
    struct Case {
        bool on;
        POINT pointer;
        COLORREF outline;
    } cases[] = {{false, {-1, -1}, bronze}, {true, {959, 399}, white}, {true, {960, 390}, bronze},
                 {false, {700, 376}, white}, {false, {800, 400}, bronze}};
    // The area that reacts to the pointer is larger than the box and covers the label too: 959,399
    // and 700,376 are inside, 960,390 and 800,400 are outside.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer.x * 1000 + c.pointer.y);
        shared.lock()->keepOpen = c.on;
        own.mouse = c.pointer;
        compose();
        // Two opposite corners of the box, which is 18 pixels wide and high (700 to 717, 379 to
        // 396).
        EXPECT_EQ(frame_.at(700, 379), c.outline);
        EXPECT_EQ(frame_.at(717, 396), c.outline);
        EXPECT_TRUE(looksLike(frame_.at(702, 381), blend(panel, 220, backgroundAt(702, 381))));
        if (c.on) {
            // The mark fills 705,384 to 712,391. The points at 702,381 before it and 713,392 after
            // it keep the box's own ground whether it is on or off.
            EXPECT_EQ(frame_.at(705, 384), amber);
            EXPECT_EQ(frame_.at(712, 391), amber);
        } else {
            EXPECT_NE(frame_.at(709, 388), amber);
        }
        EXPECT_TRUE(looksLike(frame_.at(713, 392), blend(panel, 220, backgroundAt(713, 392))));
    }
    EXPECT_EQ(textDiffers(keepOpenLabel, L"Garder le lanceur ouvert", ivory, look.smallFont, 0), 0);
}

TEST_F(Paint, TitleStatusAndPanelTitle) {
    {
        auto s = shared.lock();
        s->status = L"Choisis une version, puis Jouer. Ctrl+R cherche les nouvelles.";
    }
    compose();
    const std::wstring status = shared.lock()->status;
    EXPECT_EQ(textDiffers(statusLine, status, ivory, look.smallFont, 0), 0);
    EXPECT_EQ(textDiffers(panelTitle, L"Versions", cream, look.boldFont, 0), 0);
    // Title and tagline lie in the same compared area, so one reference has to hold both; drawn
    // alone, either would count the other as a difference.
    EXPECT_EQ(differsFromReference(RECT{0, 0, 560, 118}, background(),
                                   [&](HDC dc) {
                                       title(dc, L"Sylvaran", 40, 14, look.titleFont, cream, 2, 2);
                                       title(dc, L"Jeu de rythme coopératif", 44, 90,
                                             look.taglineFont, sand, 1, 4);
                                   }),
              0);
    {
        auto s = shared.lock();
        s->notesFor = "1.2.0";
        s->notes = L"Chargement...";
    }
    // The panel title follows the window's own switch; the version in it comes from notesFor in
    // the shared state.
    own.showNotes = true;
    compose();
    EXPECT_EQ(textDiffers(panelTitle, L"Nouveautés de la version 1.2.0", cream, look.boldFont, 0), 0);
}

TEST_F(Paint, ThousandPaintsLeaveNoGdiObjectBehind) {
    // Twelve rows with scroll and selection, a bar, a ticked box and a hovered button take the
    // paint through many of its drawing branches in each round.
    setRows(12, 3, 5);
    {
        auto s = shared.lock();
        s->progress = 0.4f;
        s->keepOpen = true;
    }
    own.mouse = POINT{800, 280};
    // Counted before the first paint of the test, so an object made once on first use and then
    // kept would also break the equality, not only one lost per paint.
    const long before = liveGdiObjects();
    for (int i = 0; i < 500; ++i) paintInto(frame_.dc(), own);
    EXPECT_EQ(liveGdiObjects(), before);
    own.showNotes = true;
    {
        auto s = shared.lock();
        // A heading and both kinds of bullet, so the second half exercises the drawing of notes
        // instead of rows. It is held to the same count as the first.
        s->notes = L"Titre\n- un\n\u2022 deux\n";
    }
    for (int i = 0; i < 500; ++i) paintInto(frame_.dc(), own);
    EXPECT_EQ(liveGdiObjects(), before);
    // The frame really went through the off-screen path to the target.
    EXPECT_EQ(frame_.at(5, 300), backgroundAt(5, 300));
    EXPECT_EQ(frame_.at(40, 150), bronze);
    // The paint leaves the target's state as it found it.
    EXPECT_EQ(GetBkMode(frame_.dc()), OPAQUE);
}

}  // namespace
