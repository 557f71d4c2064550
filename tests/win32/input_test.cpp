// The window procedure's input: keys, clicks and their exact y ranges, double
// clicks, the wheel, and the commands they lead to (play, reload, keep-open,
// removing one version with its confirmation box answered here).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/transfer/http.h"
#include "launcher/window/input.h"
#include "launcher/window/layout.h"
#include "launcher/window/main_window.h"
#include "tests/win32/support/message_box.h"
#include "tests/win32/support/test_env.h"
#include "tests/win32/window_support.h"

using namespace launcher;
using namespace windowtest;
using testenv::ServedFolder;
using testenv::TempFolder;

namespace {

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        makeTestLook();
        freshState();
        writeStartup().home = folder.path();
        writeStartup().selfPath =
            L"C:\\nowhere\\sylvaran-launcher.exe";  // not the installed copy: no self-update
        writeStartup().exeFolder = L"C:\\nowhere\\";
        writeStartup().window = createWindow();
        ASSERT_NE(startup.window, nullptr);
        // Shown, so that invalidation leaves an update region to look at.
        showBehind(startup.window);
        ValidateRect(startup.window, nullptr);
        testenv::writeFile(startup.home + L"launcher.cfg", "url=" + served.url() + "\n");
    }
    void TearDown() override {
        // Leave no worker behind to change the next test's state.
        EXPECT_TRUE(testenv::waitFor([] { return !isBusy(); }));
        DestroyWindow(startup.window);
        writeStartup().window = nullptr;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    static bool isBusy() {
        auto s = shared.lock();
        return s->busy;
    }
    void send(UINT message, WPARAM w = 0, LPARAM l = 0) { windowProc(startup.window, message, w, l); }
    // The state the window owns.
    static WindowState& own() { return *windowStateOf(startup.window); }
    void setRows(int n, int select, int scrollTo) {
        auto s = shared.lock();
        s->rows.clear();
        for (int i = 0; i < n; ++i)
            s->rows.push_back(makeRow("1." + std::to_string(n - i) + ".0", true, false));
        s->selected = select;
        s->scroll = scrollTo;
    }
    void setBusy(bool value) {
        auto s = shared.lock();
        s->busy = value;
    }
    std::pair<int, int> selection() {
        auto s = shared.lock();
        return {s->selected, s->scroll};
    }
    bool repainted() {
        RECT r;
        const bool invalid = GetUpdateRect(startup.window, &r, FALSE) != 0;
        ValidateRect(startup.window, nullptr);
        return invalid;
    }
    std::string settings() { return testenv::readWhole(startup.home + L"launcher.cfg"); }

    TempFolder folder{"input-home"};
    ServedFolder served{"input"};
};

TEST_F(Input, ArrowKeysMoveTheSelectionAndKeepItInView) {
    struct Case {
        int rows, selected, scroll;
        WPARAM key;
        int wantSelected, wantScroll;
    } cases[] = {
        {3, 0, 0, VK_UP, 0, 0},     // first row: stays
        {3, 2, 0, VK_DOWN, 2, 0},   // last row: stays
        {10, 6, 0, VK_DOWN, 7, 1},  // into the eighth row: the list follows
        {10, 7, 1, VK_UP, 6, 1},    // still in view
        {10, 1, 1, VK_UP, 0, 0},    // above the first slot: the list follows
        {10, -1, 0, VK_DOWN, 0, 0}, // nothing chosen yet: the first row
        {10, 9, 0, VK_UP, 8, 2},    // out of sight, brought back into the last slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows * 100 + c.selected * 10 + int(c.key));
        setRows(c.rows, c.selected, c.scroll);
        repainted();
        send(WM_KEYDOWN, c.key);
        EXPECT_EQ(selection(), std::make_pair(c.wantSelected, c.wantScroll));
        EXPECT_TRUE(repainted());
    }
}

TEST_F(Input, NothingMovesWhileBusy) {
    setRows(10, 6, 0);
    setBusy(true);
    repainted();
    send(WM_KEYDOWN, VK_DOWN);
    send(WM_KEYDOWN, VK_UP);
    send(WM_LBUTTONDOWN, 0, at(100, 154 + 40 * 2 + 5));
    send(WM_LBUTTONDBLCLK, 0, at(100, 154 + 40 * 3 + 5));
    send(WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(selection(), std::make_pair(6, 0));
    EXPECT_FALSE(repainted());
    EXPECT_TRUE(served.requests().empty());  // no worker was started
    setBusy(false);
}

TEST_F(Input, EnterWithoutSelectionDoesNothing) {
    setRows(3, -1, 0);
    send(WM_KEYDOWN, VK_RETURN);
    EXPECT_FALSE(isBusy());
    send(WM_KEYDOWN, 'X');  // other keys are ignored
    EXPECT_EQ(selection(), std::make_pair(-1, 0));
}

TEST_F(Input, WheelScrollsTheListByWholeNotches) {
    struct Case {
        int scroll;
        short delta;
        int want;
    } cases[] = {{3, 120, 2}, {3, -240, 5}, {4, -240, 5}, {3, 60, 3}, {3, -60, 3},
                 {1, 360, 0}, {0, 120, 0},  {3, 119, 3}, {3, -121, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scroll * 10000 + c.delta);
        setRows(12, 11, c.scroll);
        send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(c.delta)), at(300, 300));
        EXPECT_EQ(selection(), std::make_pair(11, c.want));  // the selection stays
    }
    // Seven rows or fewer never scroll.
    setRows(5, 0, 0);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), at(300, 300));
    EXPECT_EQ(selection(), std::make_pair(0, 0));
}

TEST_F(Input, WheelScrollsTheNotesAndStopsAtTheirEnd) {
    setRows(12, 0, 3);
    own().showNotes = true;
    own().notesHeight = 1000;
    own().notesScroll = 0;
    for (int i = 0; i < 30; ++i) send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(own().notesScroll, 730);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(240)), 0);
    EXPECT_EQ(own().notesScroll, 650);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(60)), 0);
    EXPECT_EQ(own().notesScroll, 650);
    EXPECT_EQ(selection(), std::make_pair(0, 3));  // the list does not move under the notes
    own().notesHeight = 200;
    own().notesScroll = 0;
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(own().notesScroll, 0);
    own().showNotes = false;
}

TEST_F(Input, PartsOfANotchAddUpToSteps) {
    struct Case {
        const char* name;
        std::vector<short> deltas;
        int listScroll;   // from 3, 12 rows
        int notesScroll;  // from 400, notes 1000 pixels high
    } cases[] = {
        {"two halves", {60, 60}, 2, 360},
        {"four quarters down", {-30, -30, -30, -30}, 4, 440},
        {"thirds", {40, 40, 40}, 2, 360},
        {"one and a half, twice", {180, 180}, 0, 280},
        {"a half up, then down: the turn starts afresh", {60, -60, -60}, 4, 440},
        {"just short", {119}, 3, 400},
        {"many small ones", std::vector<short>(24, -10), 5, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool notes : {false, true}) {
            setRows(12, 0, 3);
            own() = WindowState();
            own().showNotes = notes;
            own().notesHeight = 1000;
            own().notesScroll = 400;
            for (short delta : c.deltas) send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), at(300, 300));
            if (notes) {
                EXPECT_EQ(own().notesScroll, c.notesScroll);
                EXPECT_EQ(selection(), std::make_pair(0, 3));
            } else {
                EXPECT_EQ(selection(), std::make_pair(0, c.listScroll));
            }
        }
    }
    own() = WindowState();
}

TEST_F(Input, EscapeClosesTheNotesPanel) {
    setRows(3, 0, 0);
    send(WM_LBUTTONDOWN, 0, at(800, 170));  // the notes button
    ASSERT_TRUE(own().showNotes);
    repainted();
    send(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_FALSE(own().showNotes);
    EXPECT_TRUE(repainted());
    // With the list shown, Escape changes nothing.
    send(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_FALSE(own().showNotes);
    EXPECT_EQ(selection(), std::make_pair(0, 0));
    // A fetch still under way must not reach the next test.
    EXPECT_TRUE(testenv::waitFor([] { return shared.lock()->notes != L"Chargement..."; }));
}

TEST_F(Input, KeepOpenRowTakesClicksFrom376To399) {
    struct Case {
        int x, y;
        bool toggles;
    } cases[] = {{800, 375, false}, {800, 376, true}, {800, 399, true}, {800, 400, false},
                 {700, 390, true},  {959, 390, true}, {960, 390, false}, {699, 390, false}};
    bool expected = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        send(WM_LBUTTONDOWN, 0, at(c.x, c.y));
        if (c.toggles) expected = !expected;
        {
            auto s = shared.lock();
            EXPECT_EQ(s->keepOpen, expected);
        }
    }
    EXPECT_EQ(settings(), "url=" + served.url() + "\nkeepOpen=" + (expected ? "1" : "0") + "\n");
}

TEST_F(Input, DoubleClickOnKeepOpenWritesTwiceAndEndsWhereItBegan) {
    testenv::writeFile(startup.home + L"launcher.cfg", "url=" + served.url() + "\nkeepOpen=0\n");
    send(WM_LBUTTONDOWN, 0, at(709, 388));
    EXPECT_EQ(settings(), "url=" + served.url() + "\nkeepOpen=1\n");
    send(WM_LBUTTONDBLCLK, 0, at(709, 388));
    EXPECT_EQ(settings(), "url=" + served.url() + "\nkeepOpen=0\n");
    auto s = shared.lock();
    EXPECT_FALSE(s->keepOpen);
}

TEST_F(Input, ClicksOnTheListSelectRows) {
    struct Case {
        int x, y;
        int want;  // -1: nothing happens
    } cases[] = {
        {100, 154, 2},       // top of slot 0 (scroll 2)
        {100, 191, 2},       // its last line
        {100, 192, -1},      // the gap
        {44, 194, 3},        // slot 1, left edge
        {655, 194, 3},       // right edge
        {656, 194, -1},      // past it
        {43, 194, -1},
        {300, 154 + 40 * 6 + 10, 8},  // seventh slot
        {300, 434, -1},      // below the seventh slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        setRows(9, 0, 2);
        send(WM_LBUTTONDOWN, 0, at(c.x, c.y));
        EXPECT_EQ(selection().first, c.want < 0 ? 0 : c.want);
    }
    // A slot without a row, and the list while the notes are shown.
    setRows(4, 0, 0);
    send(WM_LBUTTONDOWN, 0, at(100, 154 + 40 * 5 + 5));
    EXPECT_EQ(selection().first, 0);
    own().showNotes = true;
    send(WM_LBUTTONDOWN, 0, at(100, 154 + 40 * 2 + 5));
    EXPECT_EQ(selection().first, 0);
    own().showNotes = false;
}

TEST_F(Input, DoubleClickOnARowSelectsItAndStartsPlay) {
    served.put("versions.txt", "1.3.0 2024-03-01\n1.2.0 2024-02-01\n");
    setRows(3, 0, 0);
    send(WM_LBUTTONDOWN, 0, at(200, 154 + 40 + 10));
    send(WM_LBUTTONDBLCLK, 0, at(200, 154 + 40 + 10));
    {
        auto s = shared.lock();
        EXPECT_EQ(s->selected, 1);
        EXPECT_TRUE(s->busy);
    }
    // The worker asks for the manifest of the chosen version; there is none,
    // so it ends in failure and clears `busy`.
    EXPECT_TRUE(testenv::waitFor([&] {
        const auto asked = served.requests();
        return std::find(asked.begin(), asked.end(), "versions/1.2.0.txt") != asked.end();
    }));
    EXPECT_TRUE(testenv::waitFor([] { return !isBusy(); }));
    auto s = shared.lock();
    EXPECT_EQ(s->status.rfind(L"Échec : ", 0), 0u) << std::string(s->status.begin(), s->status.end());
}

TEST_F(Input, PlayButtonsStartTheirBuild) {
    setRows(2, 0, 0);
    send(WM_LBUTTONDOWN, 0, at(800, 340));  // the console button
    EXPECT_TRUE(isBusy());
    EXPECT_TRUE(testenv::waitFor([] { return !isBusy(); }));
    send(WM_LBUTTONDOWN, 0, at(800, 309));  // the play button's last line
    EXPECT_TRUE(isBusy());
    EXPECT_TRUE(testenv::waitFor([] { return !isBusy(); }));
    send(WM_LBUTTONDOWN, 0, at(800, 315));  // between the buttons
    EXPECT_FALSE(isBusy());
    const auto asked = served.requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "versions/1.2.0.txt"), 2);
}

class CtrlHeld {
public:
    CtrlHeld() {
        GetKeyboardState(saved_);
        BYTE keys[256];
        std::copy(saved_, saved_ + 256, keys);
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
    }
    ~CtrlHeld() { SetKeyboardState(saved_); }

private:
    BYTE saved_[256];
};

TEST_F(Input, CtrlRReloadsOnlyWhenIdle) {
    served.put("versions.txt", "1.4.0 2024-04-01\n1.3.0 2024-03-01\n");
    served.put("server.txt", "1.3.0\n");
    {
        auto s = shared.lock();
        s->status = L"avant";
    }
    send(WM_KEYDOWN, 'R');  // without Ctrl: nothing
    EXPECT_FALSE(isBusy());
    {
        CtrlHeld ctrl;
        ASSERT_LT(GetKeyState(VK_CONTROL), 0);
        setBusy(true);
        send(WM_KEYDOWN, 'R');  // busy: nothing
        {
            auto s = shared.lock();
            EXPECT_EQ(s->status, L"avant");
        }
        EXPECT_FALSE(testenv::waitFor([&] { return !served.requests().empty(); }, std::chrono::milliseconds(800)));
        setBusy(false);

        send(WM_KEYDOWN, 'R');
        {
            auto s = shared.lock();
            EXPECT_EQ(s->status, L"Recherche des versions...");
        }
    }
    ASSERT_TRUE(testenv::waitFor([] { return !isBusy(); }));
    {
        auto s = shared.lock();
        ASSERT_EQ(s->rows.size(), 2u);
        EXPECT_EQ(s->rows[0].version.text, "1.4.0");
        EXPECT_EQ(s->selected, 1);  // the server's version
    }

    // The player's choice survives a reload, and the status says what goes
    // on for as long as the (slow) load runs.
    send(WM_KEYDOWN, VK_UP);
    ASSERT_EQ(selection().first, 0);
    served.put("versions.txt", "1.5.0 2024-05-01\n1.4.0 2024-04-01\n1.3.0 2024-03-01\n");
    testenv::writeFile(startup.home + L"launcher.cfg",
                       "url=" + testenv::httpBase() + "_/slow/600/" + served.url().substr(testenv::httpBase().size()) +
                           "\n");
    {
        CtrlHeld ctrl;
        send(WM_KEYDOWN, 'R');
    }
    EXPECT_FALSE(testenv::waitFor([] { return !isBusy(); }, std::chrono::milliseconds(400)));
    {
        auto s = shared.lock();
        EXPECT_TRUE(s->busy);
        EXPECT_EQ(s->status, L"Recherche des versions...");
    }
    ASSERT_TRUE(testenv::waitFor([] { return !isBusy(); }));
    auto s = shared.lock();
    ASSERT_EQ(s->rows.size(), 3u);
    EXPECT_EQ(s->rows[s->selected].version.text, "1.4.0");  // kept, though 1.3.0 is the server's
    EXPECT_EQ(s->selected, 1);
}

// Answers the next confirmation box of this thread's window with `answer` and
// keeps its text. Gives up after a few seconds.
class BoxAnswerer {
public:
    explicit BoxAnswerer(int answer) : thread_([this, answer] { run(answer); }) {}
    ~BoxAnswerer() {
        stop_ = true;
        thread_.join();
    }
    bool seen() const { return seen_; }
    std::wstring text() const { return text_; }

private:
    void run(int answer) {
        for (int i = 0; i < 250 && !stop_; ++i) {
            const HWND found = testenv::findMessageBox(L"Sylvaran");
            if (found) {
                wchar_t message[512] = {};
                GetDlgItemTextW(found, 0xFFFF, message, 512);
                text_ = message;
                seen_ = true;
                PostMessageW(found, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
                return;
            }
            Sleep(20);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    std::wstring text_;
    std::thread thread_;
};

class Uninstall : public Input {
protected:
    void install(const std::string& version) {
        const std::wstring f = versionFolder(version);
        testenv::writeFile(f + L"installed.txt", "version 1\n");
        testenv::writeFile(f + L"sylva.exe", "game");
        testenv::writeFile(f + L"data\\level.bin", "level");
    }
    void choose(std::vector<Row> list, int index, int scrollTo = 0) {
        auto s = shared.lock();
        s->rows = std::move(list);
        s->selected = index;
        s->scroll = scrollTo;
    }
    void clickUninstall() { send(WM_LBUTTONDOWN, 0, at(800, 420)); }
    std::wstring statusNow() {
        auto s = shared.lock();
        return s->status;
    }
};

TEST_F(Uninstall, CancelKeepsEverything) {
    install("1.2.0");
    choose({makeRow("1.2.0", true, true)}, 0);
    {
        BoxAnswerer box(IDCANCEL);
        clickUninstall();
        EXPECT_TRUE(box.seen());
        EXPECT_EQ(box.text(), L"Désinstaller la version 1.2.0 ? Tes réglages restent.");
    }
    EXPECT_TRUE(installedIn(versionFolder("1.2.0")));
    EXPECT_TRUE(testenv::exists(versionFolder("1.2.0") + L"data\\level.bin"));
    auto s = shared.lock();
    EXPECT_TRUE(s->rows[0].installed);
    EXPECT_TRUE(s->status.empty());
}

TEST_F(Uninstall, PublishedRowStaysAsNotDownloaded) {
    install("1.2.0");
    install("1.1.0");
    choose({makeRow("1.2.0", true, true), makeRow("1.1.0", false, true)}, 0);
    {
        BoxAnswerer box(IDOK);
        clickUninstall();
        EXPECT_TRUE(box.seen());
    }
    EXPECT_FALSE(testenv::exists(startup.home + L"versions\\1.2.0"));
    EXPECT_TRUE(installedIn(versionFolder("1.1.0")));
    EXPECT_EQ(statusNow(), L"Version 1.2.0 désinstallée.");
    auto s = shared.lock();
    ASSERT_EQ(s->rows.size(), 2u);
    EXPECT_FALSE(s->rows[0].installed);
    EXPECT_TRUE(s->rows[1].installed);
    EXPECT_EQ(s->selected, 0);
}

TEST_F(Uninstall, UnpublishedRowGoes) {
    install("1.1.0");
    std::vector<Row> list;
    for (int i = 0; i < 9; ++i) list.push_back(makeRow("2." + std::to_string(9 - i) + ".0", true, false));
    list.push_back(makeRow("1.1.0", false, true));  // the tenth and last row, shown in the last slot
    choose(list, 9, 3);
    {
        BoxAnswerer box(IDOK);
        clickUninstall();
        EXPECT_TRUE(box.seen());
        EXPECT_EQ(box.text(), L"Désinstaller la version 1.1.0 ? Tes réglages restent.");
    }
    EXPECT_FALSE(testenv::exists(startup.home + L"versions\\1.1.0"));
    EXPECT_EQ(statusNow(), L"Version 1.1.0 désinstallée.");
    auto s = shared.lock();
    ASSERT_EQ(s->rows.size(), 9u);
    EXPECT_EQ(s->selected, 8);
    EXPECT_EQ(s->scroll, 2);
}

// An unfinished version is removed like an installed one: a published row
// stays as not downloaded, an unpublished one goes.
TEST_F(Uninstall, AnUnfinishedVersionIsRemovedToo) {
    for (const bool published : {true, false}) {
        SCOPED_TRACE(published ? "published" : "unpublished");
        install("1.3.0");
        testenv::writeFile(versionFolder("1.3.0") + pendingName, "");
        choose({unfinishedRow("1.3.0", published)}, 0);
        {
            BoxAnswerer box(IDOK);
            clickUninstall();
            EXPECT_TRUE(box.seen());
            EXPECT_EQ(box.text(), L"Désinstaller la version 1.3.0 ? Tes réglages restent.");
        }
        EXPECT_FALSE(testenv::exists(startup.home + L"versions\\1.3.0"));
        EXPECT_EQ(statusNow(), L"Version 1.3.0 désinstallée.");
        auto s = shared.lock();
        ASSERT_EQ(s->rows.size(), published ? 1u : 0u);
        if (published) {
            EXPECT_FALSE(s->rows[0].unfinished);
            EXPECT_FALSE(s->rows[0].installed);
        }
    }
}

TEST_F(Uninstall, TheLastRowLeavesAnEmptyList) {
    install("1.0.0");
    choose({makeRow("1.0.0", false, true)}, 0);
    {
        BoxAnswerer box(IDOK);
        clickUninstall();
        EXPECT_TRUE(box.seen());
    }
    EXPECT_EQ(statusNow(), L"Version 1.0.0 désinstallée.");
    auto s = shared.lock();
    EXPECT_TRUE(s->rows.empty());
    EXPECT_EQ(s->selected, -1);
    EXPECT_EQ(s->scroll, 0);
}

TEST_F(Uninstall, AVersionInUseStaysInstalled) {
    install("1.1.0");
    choose({makeRow("1.1.0", false, true)}, 0);
    // As a running game would: its files cannot be deleted.
    const std::wstring f = versionFolder("1.1.0");
    HANDLE exe = CreateFileW((f + L"sylva.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE record = CreateFileW((f + L"installed.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exe, INVALID_HANDLE_VALUE);
    ASSERT_NE(record, INVALID_HANDLE_VALUE);
    {
        BoxAnswerer box(IDOK);
        clickUninstall();
        EXPECT_TRUE(box.seen());
    }
    CloseHandle(exe);
    CloseHandle(record);
    EXPECT_EQ(statusNow(), L"Impossible de désinstaller 1.1.0 : ferme d'abord le jeu.");
    auto s = shared.lock();
    ASSERT_EQ(s->rows.size(), 1u);
    EXPECT_TRUE(s->rows[0].installed);
}

TEST_F(Uninstall, AGameHoldingOnlyItsExeIsNotReportedAsRemoved) {
    install("1.1.0");
    choose({makeRow("1.1.0", true, true)}, 0);
    const std::wstring f = versionFolder("1.1.0");
    HANDLE exe = CreateFileW((f + L"sylva.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exe, INVALID_HANDLE_VALUE);
    {
        BoxAnswerer box(IDOK);
        clickUninstall();
        EXPECT_TRUE(box.seen());
    }
    CloseHandle(exe);
    EXPECT_TRUE(testenv::exists(f + L"sylva.exe"));
    EXPECT_EQ(statusNow(), L"Impossible de désinstaller 1.1.0 : ferme d'abord le jeu.");
    auto s = shared.lock();
    ASSERT_EQ(s->rows.size(), 1u);
    // The record went with the rest: what is left is no installation.
    EXPECT_EQ(s->rows[0].installed, installedIn(f));
}

TEST_F(Uninstall, RefusedWithoutAnInstalledSelectionOrWhileBusy) {
    install("1.2.0");
    struct Case {
        const char* name;
        bool installed, busy;
        int selected;
    } cases[] = {{"not installed", false, false, 0}, {"busy", true, true, 0}, {"no selection", true, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose({makeRow("1.2.0", true, c.installed)}, c.selected);
        setBusy(c.busy);
        {
            BoxAnswerer box(IDOK);
            clickUninstall();
            EXPECT_FALSE(box.seen());
        }
        setBusy(false);
        EXPECT_TRUE(installedIn(versionFolder("1.2.0")));
    }
}

}  // namespace

// Escape cancels the downloads of the running worker, through the session it
// shares; without one it does nothing.
TEST_F(Input, EscapeCancelsTheDownloads) {
    send(WM_KEYDOWN, VK_ESCAPE);  // no transfer: nothing to cancel, nothing breaks
    launcher::HttpSession session;
    shared.lock()->transfer = &session;
    send(WM_KEYDOWN, VK_ESCAPE);
    shared.lock()->transfer = nullptr;
    EXPECT_TRUE(session.cancelled());
}
