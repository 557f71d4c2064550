/*
 * Describes the launcher's window to screen readers through Microsoft Active Accessibility.
 * sceneOf turns the shared state and the window's own state into two flat vectors, the client
 * area's children and the list's rows, whose positions counted from 1 are the child ids.
 * Accessible looks its answers up in a scene built for the call, and sends actions back to the
 * window as posted messages. answerGetObject gives such objects to clients, while announceChanges
 * compares the present scene with the one announced last and raises events for the differences.
 */
#include "launcher/window/accessible.h"

#include <oleacc.h>

#include <atomic>

#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/window/input.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "launcher/window/view.h"
#include "launcher/window/window_state.h"

namespace launcher {

namespace {

// Spelled out: in a static link the import library's IID_IAccessible is a
// thunk, not the GUID.
const IID accessibleInterface = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
const IID dispatchInterface = {0x00020400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID unknownInterface = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// "a  ·  b" as a reader says it: "a, b".
std::wstring spoken(std::wstring words) {
    const std::wstring dot = L"  \u00B7  ";
    // Five characters shrink to two, and the search resumes just past those two: "a  ·  b  ·  c"
    // becomes "a, b, c".
    for (std::size_t at = words.find(dot); at != std::wstring::npos; at = words.find(dot, at + 2))
        words.replace(at, dot.size(), L", ");
    return words;
}

AccessibleElement element(LONG role, std::wstring name, LONG state, RECT box, std::wstring action = {}) {
    AccessibleElement e;
    e.role = role;
    e.name = std::move(name);
    e.state = state;
    e.box = box;
    e.action = std::move(action);
    return e;
}

AccessibleElement buttonElement(const ButtonView& b) {
    return element(ROLE_SYSTEM_PUSHBUTTON, b.label,
                   STATE_SYSTEM_FOCUSABLE | (b.enabled ? 0 : STATE_SYSTEM_UNAVAILABLE), b.box, L"Appuyer");
}

std::wstring percent(float progress) {
    // Cut down, not rounded: 0.999 reads "99 %". A negative progress must be kept out by the
    // caller, as sceneOf does.
    const int whole = progress > 1.0f ? 100 : static_cast<int>(progress * 100.0f);
    return std::to_wstring(whole) + L" %";
}

// The string passes to the COM client, which frees it. A null result means the allocation failed,
// which answer reports as E_OUTOFMEMORY.
BSTR bstr(const std::wstring& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// The client area's object (list false) or the versions list's (list true).
// It holds only the window: every answer reads the state as it is now, and a
// window that has gone answers that it has.
class Accessible final : public IAccessible {
public:
    Accessible(HWND hwnd, bool list) : hwnd_(hwnd), list_(list) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // IAccessible derives from IDispatch, which derives from IUnknown, so one pointer serves
        // all three. A client that compares IUnknown pointers to tell objects apart also gets the
        // same one each time.
        if (IsEqualIID(riid, unknownInterface) || IsEqualIID(riid, dispatchInterface) ||
            IsEqualIID(riid, accessibleInterface)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object may be gone after the delete, when
        // references_ can no longer be read.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch: not offered (clients call IAccessible directly).
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!parent) return E_POINTER;
        *parent = nullptr;
        if (!alive()) return RPC_E_DISCONNECTED;
        // The list sits inside the client area's object. The client area's own parent is the
        // window object, which the system supplies.
        if (list_) {
            *parent = new Accessible(hwnd_, false);
            return S_OK;
        }
        return AccessibleObjectFromWindow(hwnd_, static_cast<DWORD>(OBJID_WINDOW), dispatchInterface,
                                          reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override {
        if (!count) return E_POINTER;
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        *count = static_cast<long>(list_ ? scene.items.size() : scene.children.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        const long id = idOf(child);
        // Id 0 means the object itself, which is not its own child, and idOf gives -1 for a
        // VARIANT that holds no number; both are refused.
        if (id <= 0 || !find(scene, id)) return E_INVALIDARG;
        // The list is the one child with an object of its own, because it has children in turn.
        // The new object's first reference goes to the client.
        if (!list_ && id == listChild) {
            *out = new Accessible(hwnd_, true);
            return S_OK;
        }
        return S_FALSE;  // a simple element, reached through this object
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        return answer(
            child, name, [](const AccessibleElement& e) { return e.name; },
            [this](const AccessibleScene&) -> std::wstring { return list_ ? L"Versions" : L"Sylvaran"; });
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return answer(
            child, value, [](const AccessibleElement& e) { return e.value; },
            [](const AccessibleScene&) { return std::wstring(); });
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT, BSTR* description) override {
        if (!description) return E_POINTER;
        *description = nullptr;
        // S_FALSE with a null string says that the property does not exist; help and keyboard
        // shortcut answer alike.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return number(
            child, role, [](const AccessibleElement& e) { return e.role; },
            [this](const AccessibleScene&) -> LONG { return list_ ? ROLE_SYSTEM_LIST : ROLE_SYSTEM_CLIENT; });
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        return number(
            child, state, [](const AccessibleElement& e) { return e.state; },
            [this](const AccessibleScene& scene) -> LONG {
                // The list's own state is the one it has as a child of the client area, so it
                // turns invisible while the notes are shown.
                if (list_) return scene.children[listChild - 1].state;
                return STATE_SYSTEM_FOCUSABLE | (GetFocus() == hwnd_ ? STATE_SYSTEM_FOCUSED : 0);
            });
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override {
        if (!help) return E_POINTER;
        *help = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, long* topic) override {
        if (file) *file = nullptr;
        if (topic) *topic = 0;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override {
        if (!shortcut) return E_POINTER;
        *shortcut = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override {
        if (!focus) return E_POINTER;
        VariantInit(focus);
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        // The list is invisible while the notes are shown, and then no row is reported as focused.
        // A scene from sceneOf has its full set of children, so indexing with listChild needs no
        // check.
        if (scene.selected < 0 || (scene.children[listChild - 1].state & STATE_SYSTEM_INVISIBLE))
            return S_FALSE;
        // The list names the row by its child id, so row 0 is child 1. The client area gives the
        // list's object instead, and the client asks that one for the row.
        if (list_) {
            focus->vt = VT_I4;
            focus->lVal = scene.selected + 1;
        } else {
            focus->vt = VT_DISPATCH;
            focus->pdispVal = new Accessible(hwnd_, true);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
        if (!selection) return E_POINTER;
        VariantInit(selection);
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        // Rows can be selected but the client area's children cannot, so that object has no
        // selection to report.
        if (!list_ || scene.selected < 0) return S_FALSE;
        selection->vt = VT_I4;
        selection->lVal = scene.selected + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return answer(
            child, action, [](const AccessibleElement& e) { return e.action; },
            [](const AccessibleScene&) { return std::wstring(); });
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        const long id = idOf(child);
        if (!list_ || id <= 0 || id > static_cast<long>(scene.items.size())) return E_INVALIDARG;
        // Flags that ask for neither the selection nor the focus, such as SELFLAG_ADDSELECTION
        // alone, change nothing.
        if (!(flags & (SELFLAG_TAKESELECTION | SELFLAG_TAKEFOCUS))) return S_FALSE;
        // The message carries the child in wParam and the row counted from 0 in lParam: child 3 of
        // the list goes out as row 2. S_OK says that the request was made, not that the selection
        // has already moved.
        PostMessageW(hwnd_, accessibleActionMessage, listChild, id - 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height,
                                          VARIANT child) override {
        if (!left || !top || !width || !height) return E_POINTER;
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        const long id = idOf(child);
        RECT box = {0, 0, clientWidth, clientHeight};
        // Three cases: the list itself takes the box it has among the client area's children, the
        // client area itself keeps the full rectangle set above, and any other id must be found in
        // the scene.
        if (list_ && id == CHILDID_SELF) {
            box = scene.children[listChild - 1].box;
        } else if (id != CHILDID_SELF) {
            const AccessibleElement* e = find(scene, id);
            if (!e) return E_INVALIDARG;
            box = e->box;
        }
        // Boxes are in layout units. scaled gives the client coordinates that ClientToScreen
        // expects, and only the corner goes through it, since the move to the screen leaves width
        // and height as they are.
        const RECT r = scaled(box);
        POINT origin = {r.left, r.top};
        ClientToScreen(hwnd_, &origin);
        *left = origin.x;
        *top = origin.y;
        *width = r.right - r.left;
        *height = r.bottom - r.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long, VARIANT, VARIANT* end) override {
        if (end) VariantInit(end);
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* hit) override {
        if (!hit) return E_POINTER;
        VariantInit(hit);
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        POINT p = {x, y};
        // The point comes in screen coordinates, while the scaled boxes are relative to the client
        // area.
        ScreenToClient(hwnd_, &p);
        const std::vector<AccessibleElement>& elements = list_ ? scene.items : scene.children;
        const RECT self =
            list_ ? scaled(scene.children[listChild - 1].box) : scaled(RECT{0, 0, clientWidth, clientHeight});
        // The VARIANT stays VT_EMPTY, which tells the client that the point is outside this
        // object.
        if (!inside(self, p.x, p.y)) return S_FALSE;
        // The first visible element under the point wins, in child order. The list and the notes
        // text carry opposite invisible states, so of these two only the one on show can be hit.
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const AccessibleElement& e = elements[i];
            if ((e.state & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) ||
                !inside(scaled(e.box), p.x, p.y))
                continue;
            // Given as an object, so that the client can go on to test the rows inside it.
            if (!list_ && static_cast<long>(i) + 1 == listChild) {
                hit->vt = VT_DISPATCH;
                hit->pdispVal = new Accessible(hwnd_, true);
            } else {
                hit->vt = VT_I4;
                hit->lVal = static_cast<long>(i) + 1;
            }
            return S_OK;
        }
        // Inside the object but on none of its elements: the hit is the object itself.
        hit->vt = VT_I4;
        hit->lVal = CHILDID_SELF;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        const long id = idOf(child);
        const AccessibleElement* e = id == CHILDID_SELF ? nullptr : find(scene, id);
        // The object itself, an id that is not found and an element without an action, such as a
        // static text, all get this answer.
        if (!e || e->action.empty()) return DISP_E_MEMBERNOTFOUND;
        // Posted, so that the reader's call returns at once: a command may
        // ask a question in a message box.
        if (list_)
            PostMessageW(hwnd_, accessibleActionMessage, listChild, id - 1);
        else
            PostMessageW(hwnd_, accessibleActionMessage, static_cast<WPARAM>(id), 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // Private, so that an object ends only through Release: one on the stack, or a delete from
    // outside, does not compile.
    ~Accessible() = default;

    // A VARIANT of any other type gives -1, which is neither CHILDID_SELF (0) nor an id that find
    // accepts.
    static long idOf(const VARIANT& v) { return v.vt == VT_I4 ? v.lVal : -1; }

    // The window is still the launcher's (a handle of a destroyed window may
    // come back for another one).
    bool alive() const {
        return IsWindow(hwnd_) &&
               reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd_, GWLP_WNDPROC)) == windowProc &&
               windowStateOf(hwnd_);
    }

    // Fills the scene, or returns false once the window has gone, which the callers answer with
    // RPC_E_DISCONNECTED. The lock is held only while the scene is built; the scene owns copies of
    // its texts, so callers read it after the lock is released.
    bool current(AccessibleScene& scene) const {
        WindowState* own = alive() ? windowStateOf(hwnd_) : nullptr;
        if (!own) return false;
        auto lock = shared.lock();
        scene = sceneOf(*lock, *own);
        return true;
    }

    // Ids count from 1, so id 1 is the element at index 0. The pointer leads into the given scene
    // and must not outlive it.
    const AccessibleElement* find(const AccessibleScene& scene, long id) const {
        const std::vector<AccessibleElement>& elements = list_ ? scene.items : scene.children;
        return id >= 1 && id <= static_cast<long>(elements.size())
                   ? &elements[static_cast<std::size_t>(id - 1)]
                   : nullptr;
    }

    // The common path of the text properties: of reads the text from a child, self gives the
    // object's own. An empty text becomes S_FALSE with a null string, so a self that returns
    // nothing declares the property absent.
    template <typename Of, typename Self>
    HRESULT answer(const VARIANT& child, BSTR* out, Of of, Self self) const {
        if (!out) return E_POINTER;
        *out = nullptr;
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        const long id = idOf(child);
        std::wstring s;
        if (id == CHILDID_SELF) {
            s = self(scene);
        } else {
            const AccessibleElement* e = find(scene, id);
            if (!e) return E_INVALIDARG;
            s = of(*e);
        }
        if (s.empty()) return S_FALSE;
        *out = bstr(s);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    // The same path for numbers, with one difference: there is no absent value, so 0 is answered
    // with S_OK like any other. On a failure after the null check, out is left as VT_EMPTY.
    template <typename Of, typename Self>
    HRESULT number(const VARIANT& child, VARIANT* out, Of of, Self self) const {
        if (!out) return E_POINTER;
        VariantInit(out);
        AccessibleScene scene;
        if (!current(scene)) return RPC_E_DISCONNECTED;
        const long id = idOf(child);
        const AccessibleElement* e = id == CHILDID_SELF ? nullptr : find(scene, id);
        if (id != CHILDID_SELF && !e) return E_INVALIDARG;
        out->vt = VT_I4;
        out->lVal = e ? of(*e) : self(scene);
        return S_OK;
    }

    HWND hwnd_;
    // Chooses the vector that ids refer to: the scene's items when true, its children when false.
    bool list_;
    // Starts at 1 for the creator. Returning a new object through an out parameter passes that
    // reference on, so no AddRef is needed there.
    std::atomic<ULONG> references_{1};
};

void notify(DWORD event, HWND hwnd, LONG object, LONG child) { NotifyWinEvent(event, hwnd, object, child); }

// The events that tell how `before` became `after`, for elements of one object.
void announceElements(HWND hwnd, LONG object, const std::vector<AccessibleElement>& before,
                      const std::vector<AccessibleElement>& after) {
    // Elements are paired by position, so both vectors must list the same things in the same
    // order. A change of box, role or action alone raises no event.
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
        const LONG child = static_cast<LONG>(i) + 1;
        if (after[i].name != before[i].name) notify(EVENT_OBJECT_NAMECHANGE, hwnd, object, child);
        if (after[i].value != before[i].value) notify(EVENT_OBJECT_VALUECHANGE, hwnd, object, child);
        if (after[i].state != before[i].state) notify(EVENT_OBJECT_STATECHANGE, hwnd, object, child);
    }
}

}  // namespace

// True when a client would learn nothing new; announceChanges then stays silent. Boxes go through
// EqualRect because RECT has no comparison operator.
bool AccessibleScene::operator==(const AccessibleScene& o) const {
    const auto same = [](const std::vector<AccessibleElement>& a, const std::vector<AccessibleElement>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].role != b[i].role || a[i].name != b[i].name || a[i].value != b[i].value ||
                a[i].state != b[i].state || a[i].action != b[i].action || !EqualRect(&a[i].box, &b[i].box))
                return false;
        return true;
    };
    return selected == o.selected && same(children, o.children) && same(items, o.items);
}

// Builds the whole description from the two states. Callers hold the shared lock meanwhile, since
// s is read throughout.
AccessibleScene sceneOf(const Shared& s, const WindowState& own) {
    AccessibleScene scene;
    // Exactly one of the list and the notes text is marked invisible at a time; the list's rows
    // follow the list.
    const LONG hiddenWithNotes = own.showNotes ? STATE_SYSTEM_INVISIBLE : 0;
    const LONG shownWithNotes = own.showNotes ? 0 : STATE_SYSTEM_INVISIBLE;
    const int count = static_cast<int>(s.rows.size());
    // A selection outside the rows counts as none. The scene thus holds either -1 or a valid index
    // into items, which the focus and selection answers turn into a child id by adding 1.
    scene.selected = s.selected >= 0 && s.selected < count ? s.selected : -1;

    const Row* latest = latestRow(s);
    for (int i = 0; i < count; ++i) {
        const Row& row = s.rows[static_cast<std::size_t>(i)];
        COLORREF colour = 0;
        std::wstring name = widen(row.version.text);
        if (!row.version.date.empty()) name += L", " + widen(row.version.date);
        name += L", " + spoken(rowDetails(row, latest, s.serverVersion, colour));
        // Rows scrolled out of view stay in the scene, so scrolling does not change their ids.
        // With scroll at 3, row 3 is still child 4 and takes the box of slot 0, while row 2 is
        // marked offscreen with an empty box.
        const bool inView = i >= s.scroll && i < s.scroll + visibleRows;
        LONG state = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE | hiddenWithNotes;
        // The selected row is also the focused one, in line with get_accFocus.
        if (i == scene.selected) state |= STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED;
        if (!inView) state |= STATE_SYSTEM_OFFSCREEN;
        scene.items.push_back(
            element(ROLE_SYSTEM_LISTITEM, name, state, inView ? slotRect(i - s.scroll) : RECT{}, L"Choisir"));
    }

    const ColumnView column = columnOf(s, own.showNotes);
    std::wstring server = serverLineText(s);
    // Offline and idle, the reason is read before the server line. The element's box runs from the
    // top of offlineLine to the bottom of serverLine to take in both.
    if (!s.online && !s.busy) server = s.listFailure + L", " + server;
    std::wstring status = s.status;
    if (!s.transferText.empty()) status += L"  " + s.transferText;

    // Sized first, so that each set below writes at its id minus 1 and the order of the calls does
    // not matter. A new AccessibleChild needs a set call of its own, or its slot stays a default
    // element.
    scene.children.resize(accessibleChildren);
    const auto set = [&](AccessibleChild id, AccessibleElement e) { scene.children[id - 1] = std::move(e); };
    set(serverChild, element(ROLE_SYSTEM_STATICTEXT, server, STATE_SYSTEM_READONLY,
                             RECT{serverLine.left, offlineLine.top, serverLine.right, serverLine.bottom}));
    set(listChild, element(ROLE_SYSTEM_LIST, L"Versions", STATE_SYSTEM_FOCUSABLE | hiddenWithNotes, LIST));
    AccessibleElement notes = element(ROLE_SYSTEM_TEXT, L"Nouveautés de la version " + fromUtf8(s.notesFor),
                                      STATE_SYSTEM_READONLY | shownWithNotes, notesClip);
    // While the notes are hidden the value is left empty, and get_accValue answers S_FALSE.
    if (own.showNotes) notes.value = s.notes;
    set(notesTextChild, std::move(notes));
    set(notesButtonChild, buttonElement(column.notes));
    set(chosenChild,
        element(ROLE_SYSTEM_STATICTEXT, column.chosen,
                STATE_SYSTEM_READONLY | (column.chosen.empty() ? STATE_SYSTEM_INVISIBLE : 0), chosenLine));
    set(playChild, buttonElement(column.play));
    set(consoleChild, buttonElement(column.console));
    set(keepOpenChild, element(ROLE_SYSTEM_CHECKBUTTON, L"Garder le lanceur ouvert",
                               STATE_SYSTEM_FOCUSABLE | (s.keepOpen ? STATE_SYSTEM_CHECKED : 0), keepOpenRow,
                               s.keepOpen ? L"Décocher" : L"Cocher"));
    set(uninstallChild, buttonElement(column.uninstall));
    set(statusChild, element(ROLE_SYSTEM_STATICTEXT, status, STATE_SYSTEM_READONLY, statusLine));
    AccessibleElement progress =
        element(ROLE_SYSTEM_PROGRESSBAR, L"Progression",
                STATE_SYSTEM_READONLY | (s.progress >= 0.0f ? 0 : STATE_SYSTEM_INVISIBLE), progressTrack);
    // A negative progress means there is none to show: the bar is then invisible and has no value.
    if (s.progress >= 0.0f) progress.value = percent(s.progress);
    set(progressChild, std::move(progress));
    return scene;
}

LRESULT answerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam, bool& handled) {
    // Object ids are negative 32-bit numbers, while lParam has 64 bits in a 64-bit build. Going
    // through DWORD drops the upper half, so 0xFFFFFFFC compares equal to OBJID_CLIENT (-4)
    // whether or not its sign was extended.
    const LONG object = static_cast<LONG>(static_cast<DWORD>(lParam));
    // For any other object id, handled is false and the 0 returned is no answer: the message is
    // left to the caller.
    handled = object == static_cast<LONG>(OBJID_CLIENT) || object == versionListObject;
    if (!handled) return 0;
    Accessible* accessible = new Accessible(hwnd, object == versionListObject);
    const LRESULT result = LresultFromObject(accessibleInterface, wParam, accessible);
    // LresultFromObject takes the references it needs, so the creator's own is given up here,
    // whether or not the call succeeded.
    accessible->Release();
    return result;
}

void announceChanges(HWND hwnd, WindowState& own) {
    AccessibleScene now;
    {
        // Held for the snapshot only. A client hooked into the process can be called during
        // NotifyWinEvent and query Accessible at once, which takes this lock again.
        auto lock = shared.lock();
        now = sceneOf(*lock, own);
    }
    AccessibleScene& before = own.announced;
    // sceneOf always fills children, so an empty vector means that nothing was announced yet: the
    // first call only records the scene to compare with.
    if (before.children.empty() || now == before) {
        before = std::move(now);
        return;
    }
    // When the number of rows has changed, positions no longer pair the same rows, so one reorder
    // event for the list stands in for the events of single rows.
    if (now.items.size() != before.items.size())
        notify(EVENT_OBJECT_REORDER, hwnd, versionListObject, CHILDID_SELF);
    else
        announceElements(hwnd, versionListObject, before.items, now.items);
    announceElements(hwnd, OBJID_CLIENT, before.children, now.children);
    // Moving to row 2 raises both events for child 3. A selection that goes away raises neither.
    if (now.selected >= 0 && now.selected != before.selected) {
        notify(EVENT_OBJECT_SELECTION, hwnd, versionListObject, now.selected + 1);
        notify(EVENT_OBJECT_FOCUS, hwnd, versionListObject, now.selected + 1);
    }
    // before refers to own.announced, so this sets what the next call compares with and must come
    // after the last comparison.
    before = std::move(now);
}

}  // namespace launcher
