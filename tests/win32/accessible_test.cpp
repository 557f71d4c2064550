// The window as a screen reader reads it: AccessibleObjectFromWindow on the
// real window gives the list with one item per row, the buttons and the check
// box with their names and states, the status line and the progress bar;
// selections, status and state changes are announced with WinEvents; default
// actions run the commands.
#include <windows.h>

#include <oleacc.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/core/state.h"
#include "launcher/window/accessible.h"
#include "launcher/window/input.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "launcher/window/main_window.h"
#include "tests/win32/support/test_env.h"
#include "tests/win32/window_support.h"

using namespace launcher;
using namespace windowtest;

namespace {

// Passed both to AccessibleObjectFromWindow and to QueryInterface, so each of them fills in an
// IAccessible pointer.
const IID accessibleIid = {0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Accessibility calls take a child id as a VT_I4 variant, where CHILDID_SELF, 0, means the object
// itself. Such a variant owns nothing and needs no VariantClear.
VARIANT child(long id) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = id;
    return v;
}

// The callee allocates the BSTR and the caller frees it, so the text is copied before
// SysFreeString. The text "(none)" marks a failed call or a null name, which keeps it apart from
// an empty name.
std::wstring nameOf(IAccessible* a, long id) {
    BSTR name = nullptr;
    if (a->get_accName(child(id), &name) != S_OK || !name) return L"(none)";
    std::wstring s(name, SysStringLen(name));
    SysFreeString(name);
    return s;
}

// A missing value and an empty one both come back as an empty string.
std::wstring valueOf(IAccessible* a, long id) {
    BSTR value = nullptr;
    if (a->get_accValue(child(id), &value) != S_OK || !value) return L"";
    std::wstring s(value, SysStringLen(value));
    SysFreeString(value);
    return s;
}

// Returns -1, which is no role, when the call fails or the answer is not a number, so a comparison
// with an expected role then fails.
long roleOf(IAccessible* a, long id) {
    VARIANT v;
    return a->get_accRole(child(id), &v) == S_OK && v.vt == VT_I4 ? v.lVal : -1;
}

// On failure the result is -1, which has every bit set, so the checks that a flag is clear then
// fail.
long stateOf(IAccessible* a, long id) {
    VARIANT v;
    return a->get_accState(child(id), &v) == S_OK && v.vt == VT_I4 ? v.lVal : -1;
}

// The WinEvents this process sent, as the hook saw them.
std::vector<std::tuple<DWORD, LONG, LONG>> events;

// An out-of-context hook calls back on the thread that installed it, while that thread pumps
// messages. The events therefore arrive during settle, and the vector needs no lock.
void CALLBACK seen(HWINEVENTHOOK, DWORD event, HWND, LONG object, LONG id, DWORD, DWORD) {
    events.emplace_back(event, object, id);
}

// Looks for one exact event among those recorded since SetUp, whatever its position or number of
// repeats. The record is not cleared between the steps of a test.
bool saw(DWORD event, LONG object, LONG id) {
    for (const auto& e : events)
        if (e == std::make_tuple(event, object, id)) return true;
    return false;
}

class Accessibility : public ::testing::Test {
protected:
    // The look, the shared state and the startup values are set before createWindow, so that the
    // first paint already finds the three rows. The hook comes last, once the window has settled.
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        makeTestLook();
        freshState();
        writeStartup().home = home.path();
        writeStartup().selfPath = L"C:\\nowhere\\sylvaran-launcher.exe";
        writeStartup().exeFolder = L"C:\\nowhere\\";
        {
            // Version 1.2.0 is selected, not installed and equal to the server's version, while
            // the other two are installed. 1.0.0 has no date. The inner block gives up the lock
            // before the window is created.
            auto s = shared.lock();
            s->rows = {makeRow("1.2.0", true, false, "2024-06-01"),
                       makeRow("1.1.0", true, true, "2024-03-15"), makeRow("1.0.0", false, true)};
            s->selected = 0;
            s->serverVersion = "1.2.0";
            s->status = L"Prêt";
        }
        window = createWindow();
        // A failed assertion here skips the rest of SetUp, but TearDown still runs. This is why it
        // checks the hook, both pointers and the window for null.
        ASSERT_NE(window, nullptr);
        writeStartup().window = window;
        showBehind(window);
        settle();
        // OBJID_CLIENT is a negative LONG, while the function takes a DWORD, hence the cast.
        ASSERT_EQ(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), accessibleIid,
                                             reinterpret_cast<void**>(&client)),
                  S_OK);
        ASSERT_NE(client, nullptr);
        IDispatch* dispatch = nullptr;
        ASSERT_EQ(client->get_accChild(child(listChild), &dispatch), S_OK);
        ASSERT_NE(dispatch, nullptr);
        // QueryInterface adds its own reference for list, so the IDispatch is released straight
        // after and only list remains to be released in TearDown.
        ASSERT_EQ(dispatch->QueryInterface(accessibleIid, reinterpret_cast<void**>(&list)), S_OK);
        dispatch->Release();
        // The range takes in the name, state, value, focus and selection changes the tests look
        // for. The process id limits the hook to this process, and thread 0 means any of its
        // threads.
        hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_END, nullptr, seen, GetCurrentProcessId(), 0,
                               WINEVENT_OUTOFCONTEXT);
        // The vector is global and outlives each test, so an earlier test's events could otherwise
        // satisfy a check here.
        events.clear();
    }
    void TearDown() override {
        // The order matters: the hook goes first so that closing the window is not recorded, and
        // the COM pointers are released before CoUninitialize.
        if (hook) UnhookWinEvent(hook);
        if (list) list->Release();
        if (client) client->Release();
        // Waits for the shared state to be idle before the window goes, so that a worker does not
        // outlive the window it reports to.
        EXPECT_TRUE(testenv::waitFor([] { return !shared.lock()->busy; }));
        // The window is null here if the test has already destroyed it.
        if (window) DestroyWindow(window);
        writeStartup().window = nullptr;
        settle();
        CoUninitialize();
    }
    // Paints what is pending and delivers the posted messages and WinEvents.
    void settle() {
        // Painting can post messages and handling those can ask for another paint, so the two are
        // alternated a few times. The null window filter takes messages for the whole thread,
        // which also lets the hook's callbacks run.
        for (int i = 0; i < 5; ++i) {
            UpdateWindow(window);
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        }
    }

    testenv::TempFolder home{"accessible-home"};
    HWND window = nullptr;
    IAccessible* client = nullptr;
    IAccessible* list = nullptr;
    HWINEVENTHOOK hook = nullptr;
};

TEST_F(Accessibility, TheClientGivesItsChildrenWithRolesNamesAndStates) {
    long count = 0;
    ASSERT_EQ(client->get_accChildCount(&count), S_OK);
    EXPECT_EQ(count, accessibleChildren);
    const long invisible = STATE_SYSTEM_INVISIBLE, unavailable = STATE_SYSTEM_UNAVAILABLE;
    // The expected values follow from SetUp. The notes panel is closed, so its text is invisible
    // and its name ends with a blank where the version would stand. The selected 1.2.0 is not
    // installed, so play offers to install it and uninstall is unavailable. Nothing is being
    // transferred, so the progress bar is invisible.
    const struct {
        long id, role;
        const wchar_t* name;
        long set, clear;  // state flags that must be set, and must be clear
    } cases[] = {
        {serverChild, ROLE_SYSTEM_STATICTEXT, L"Le serveur est en version 1.2.0", 0, invisible},
        {listChild, ROLE_SYSTEM_LIST, L"Versions", 0, invisible},
        {notesTextChild, ROLE_SYSTEM_TEXT, L"Nouveautés de la version ", invisible, 0},
        {notesButtonChild, ROLE_SYSTEM_PUSHBUTTON, L"Nouveautés", 0, unavailable | invisible},
        {chosenChild, ROLE_SYSTEM_STATICTEXT, L"Version choisie : 1.2.0", 0, invisible},
        {playChild, ROLE_SYSTEM_PUSHBUTTON, L"Installer et jouer", 0, unavailable},
        {consoleChild, ROLE_SYSTEM_PUSHBUTTON, L"Jouer avec la console", 0, unavailable},
        {keepOpenChild, ROLE_SYSTEM_CHECKBUTTON, L"Garder le lanceur ouvert", 0, STATE_SYSTEM_CHECKED},
        {uninstallChild, ROLE_SYSTEM_PUSHBUTTON, L"Désinstaller cette version", unavailable,
         0},  // not installed
        {statusChild, ROLE_SYSTEM_STATICTEXT, L"Prêt", 0, invisible},
        {progressChild, ROLE_SYSTEM_PROGRESSBAR, L"Progression", invisible, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(roleOf(client, c.id), c.role);
        EXPECT_EQ(nameOf(client, c.id), c.name);
        const long state = stateOf(client, c.id);
        // Comparing with c.set requires all the listed flags, not just one of them. A row with 0
        // there asks for nothing.
        EXPECT_EQ(state & c.set, c.set);
        EXPECT_EQ(state & c.clear, 0);
    }
    // Past the last child: refused.
    BSTR name = nullptr;
    EXPECT_EQ(client->get_accName(child(accessibleChildren + 1), &name), E_INVALIDARG);
    EXPECT_EQ(roleOf(client, CHILDID_SELF), ROLE_SYSTEM_CLIENT);

    // Where the play button is on the screen, and what is found there.
    long left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(client->accLocation(&left, &top, &width, &height, child(playChild)), S_OK);
    // PLAY is in client coordinates while accLocation answers in screen coordinates, so the corner
    // is converted before comparing. The size needs no conversion.
    POINT origin = {PLAY.left, PLAY.top};
    ClientToScreen(window, &origin);
    EXPECT_EQ(std::make_tuple(left, top, width, height),
              std::make_tuple(long(origin.x), long(origin.y), long(PLAY.right - PLAY.left),
                              long(PLAY.bottom - PLAY.top)));
    VARIANT hit;
    ASSERT_EQ(client->accHitTest(left + 10, top + 10, &hit), S_OK);
    EXPECT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(hit.lVal, playChild);
    // A point ten pixels down in the second slot. Slots count from 0 and child ids from 1, so slot
    // 1 is item 2.
    POINT inList = {200, slotRect(1).top + 10};
    ClientToScreen(window, &inList);
    ASSERT_EQ(client->accHitTest(inList.x, inList.y, &hit), S_OK);
    // The list is an object of its own, so the client answers with a pointer instead of an id.
    // That pointer carries a reference the caller must release. Asking the list about the same
    // point then gives the row.
    ASSERT_EQ(hit.vt, VT_DISPATCH);  // the list object
    hit.pdispVal->Release();
    ASSERT_EQ(list->accHitTest(inList.x, inList.y, &hit), S_OK);
    EXPECT_EQ(hit.vt, VT_I4);
    EXPECT_EQ(hit.lVal, 2);
}

TEST_F(Accessibility, TheListHasOneItemPerRowNamedAsItReadsWithTheSelectionMarked) {
    long count = 0;
    ASSERT_EQ(list->get_accChildCount(&count), S_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(roleOf(list, CHILDID_SELF), ROLE_SYSTEM_LIST);
    // A name joins the version, the date, the latest mark, the install state and whether it joins
    // the server. Parts that do not apply are left out: 1.0.0 has no date, so its name goes
    // straight to the install state.
    const struct {
        long id;
        const wchar_t* name;
        bool selected;
    } rows[] = {
        {1, L"1.2.0, 2024-06-01, dernière, non téléchargée, rejoint le serveur", true},
        {2, L"1.1.0, 2024-03-15, installée, ne rejoint pas le serveur", false},
        {3, L"1.0.0, installée, ne rejoint pas le serveur", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(roleOf(list, r.id), ROLE_SYSTEM_LISTITEM);
        EXPECT_EQ(nameOf(list, r.id), r.name);
        const long state = stateOf(list, r.id);
        EXPECT_TRUE(state & STATE_SYSTEM_SELECTABLE);
        EXPECT_EQ((state & STATE_SYSTEM_SELECTED) != 0, r.selected);
    }
    VARIANT selection;
    // One selected row is returned as a plain child id: the index 0 in the shared state becomes id
    // 1.
    ASSERT_EQ(list->get_accSelection(&selection), S_OK);
    EXPECT_EQ(selection.vt, VT_I4);
    EXPECT_EQ(selection.lVal, 1);
}

TEST_F(Accessibility, AnUnfinishedVersionReadsAsItShows) {
    {
        auto s = shared.lock();
        s->rows[0].unfinished = true;
    }
    // The row was changed directly in the shared state, so nothing has been announced yet. The
    // events checked below come out of this repaint.
    InvalidateRect(window, nullptr, FALSE);
    settle();
    EXPECT_EQ(nameOf(list, 1), L"1.2.0, 2024-06-01, dernière, incomplète, rejoint le serveur");
    // Rows are announced under versionListObject with the row's id, while buttons and texts use
    // OBJID_CLIENT with the child's id.
    EXPECT_TRUE(saw(EVENT_OBJECT_NAMECHANGE, versionListObject, 1));
    EXPECT_EQ(nameOf(client, playChild), L"Reprendre et jouer");
    EXPECT_TRUE(saw(EVENT_OBJECT_NAMECHANGE, OBJID_CLIENT, playChild));
    // Its folder can be removed: the uninstall button is available.
    EXPECT_FALSE(stateOf(client, uninstallChild) & STATE_SYSTEM_UNAVAILABLE);
    EXPECT_TRUE(saw(EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, uninstallChild));
}

TEST_F(Accessibility, ASelectionIsAnnouncedAndChangesTheStates) {
    // The key goes straight to the window procedure, so the test does not depend on which window
    // has the keyboard. The selection moves from index 0 to 1, which is from id 1 to id 2.
    windowProc(window, WM_KEYDOWN, VK_DOWN, 0);
    settle();
    EXPECT_FALSE(stateOf(list, 1) & STATE_SYSTEM_SELECTED);
    EXPECT_TRUE(stateOf(list, 2) & STATE_SYSTEM_SELECTED);
    EXPECT_TRUE(stateOf(list, 2) & STATE_SYSTEM_FOCUSED);
    EXPECT_TRUE(saw(EVENT_OBJECT_SELECTION, versionListObject, 2));
    EXPECT_TRUE(saw(EVENT_OBJECT_FOCUS, versionListObject, 2));
    // The row that lost the selection is announced too, since its state changed as well.
    EXPECT_TRUE(saw(EVENT_OBJECT_STATECHANGE, versionListObject, 1));
    // 1.1.0 is installed: "Jouer", and the uninstall button becomes available.
    EXPECT_EQ(nameOf(client, playChild), L"Jouer");
    EXPECT_TRUE(saw(EVENT_OBJECT_NAMECHANGE, OBJID_CLIENT, playChild));
    EXPECT_EQ(nameOf(client, chosenChild), L"Version choisie : 1.1.0");
    EXPECT_FALSE(stateOf(client, uninstallChild) & STATE_SYSTEM_UNAVAILABLE);
    EXPECT_TRUE(saw(EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, uninstallChild));
}

TEST_F(Accessibility, StatusProgressAndBusyStatesAreAnnounced) {
    {
        // The test plays the worker's part by setting the busy flag itself. The lock is given up
        // before setStatus is called.
        auto s = shared.lock();
        s->busy = true;
        s->transferText = L"12,0 Mo/s · 3 s";
    }
    setStatus(L"Téléchargement de 1.2.0 : 1/3  data.bin", 0.5f);  // posts a repaint request
    settle();
    // The status line's name is the status text, two blanks and the transfer text. The progress
    // 0.5 reads as the value "50 %".
    EXPECT_EQ(nameOf(client, statusChild), L"Téléchargement de 1.2.0 : 1/3  data.bin  12,0 Mo/s · 3 s");
    EXPECT_TRUE(saw(EVENT_OBJECT_NAMECHANGE, OBJID_CLIENT, statusChild));
    EXPECT_FALSE(stateOf(client, progressChild) & STATE_SYSTEM_INVISIBLE);
    EXPECT_EQ(valueOf(client, progressChild), L"50 %");
    EXPECT_TRUE(saw(EVENT_OBJECT_VALUECHANGE, OBJID_CLIENT, progressChild));
    // While a worker runs, play is greyed: unavailable.
    for (long id : {playChild, consoleChild}) {
        EXPECT_TRUE(stateOf(client, id) & STATE_SYSTEM_UNAVAILABLE) << id;
        EXPECT_TRUE(saw(EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, id)) << id;
    }
    {
        auto s = shared.lock();
        // No worker is running to clear the flag, and TearDown waits for it to be false, so
        // leaving it set would fail the test there.
        s->busy = false;
        s->transferText.clear();
    }
    setStatus(L"Prêt", -1.0f);
    settle();
}

TEST_F(Accessibility, DefaultActionsRunTheCommands) {
    // The check box: ticked, announced, the setting written.
    ASSERT_EQ(client->accDoDefaultAction(child(keepOpenChild)), S_OK);
    // Delivers anything the action has posted before the results are read.
    settle();
    EXPECT_TRUE(shared.lock()->keepOpen);
    EXPECT_TRUE(stateOf(client, keepOpenChild) & STATE_SYSTEM_CHECKED);
    EXPECT_TRUE(saw(EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, keepOpenChild));
    // SetUp pointed the home folder at a temporary one, so the setting is written and read there.
    EXPECT_NE(testenv::readWhole(home.path() + L"launcher.cfg").find("keepOpen=1"), std::string::npos);
    // A row chosen from the list.
    ASSERT_EQ(list->accSelect(SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS, child(3)), S_OK);
    settle();
    EXPECT_EQ(shared.lock()->selected, 2);
    EXPECT_TRUE(saw(EVENT_OBJECT_SELECTION, versionListObject, 3));
}

TEST_F(Accessibility, TheNotesPanelHidesTheListAndShowsItsText) {
    {
        auto s = shared.lock();
        s->notesFor = "1.2.0";
    }
    // Whether the panel is open belongs to the window's own state, while its text and version are
    // in the shared state. Both are set here before one repaint.
    windowStateOf(window)->showNotes = true;
    shared.lock()->notes = L"Nouveau niveau";
    InvalidateRect(window, nullptr, FALSE);
    settle();
    // The list and the notes text take turns: showing one marks the other invisible, and the notes
    // button changes its name to lead back.
    EXPECT_TRUE(stateOf(client, listChild) & STATE_SYSTEM_INVISIBLE);
    EXPECT_FALSE(stateOf(client, notesTextChild) & STATE_SYSTEM_INVISIBLE);
    EXPECT_EQ(nameOf(client, notesTextChild), L"Nouveautés de la version 1.2.0");
    EXPECT_EQ(valueOf(client, notesTextChild), L"Nouveau niveau");
    EXPECT_EQ(nameOf(client, notesButtonChild), L"Retour aux versions");
    EXPECT_TRUE(saw(EVENT_OBJECT_STATECHANGE, OBJID_CLIENT, listChild));
}

TEST_F(Accessibility, AnObjectOutlivingItsWindowSaysSo) {
    DestroyWindow(window);
    // Set to null so that TearDown does not destroy the window again. The client and list pointers
    // stay valid references and are still released there.
    window = nullptr;
    writeStartup().window = nullptr;
    long count = 0;
    // The objects must notice that their window is gone and return an error instead of reading its
    // state. The list is asked as well, since it is a separate object.
    EXPECT_EQ(client->get_accChildCount(&count), RPC_E_DISCONNECTED);
    BSTR name = nullptr;
    EXPECT_EQ(list->get_accName(child(1), &name), RPC_E_DISCONNECTED);
    // The refused call leaves the pointer null, so there is no string to free.
    EXPECT_EQ(name, nullptr);
}

}  // namespace
