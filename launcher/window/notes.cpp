#include "launcher/window/notes.h"

#include <thread>

#include "launcher/core/paths.h"
#include "launcher/core/state.h"
#include "launcher/core/text.h"
#include "launcher/transfer/fetch_failure.h"
#include "launcher/transfer/http.h"
#include "launcher/window/draw.h"
#include "launcher/window/gdi.h"
#include "launcher/window/layout.h"
#include "update/protocol.h"

namespace launcher {

void toggleNotes(HWND hwnd, WindowState& own) {
    std::string version;
    bool start = false;
    {
        auto s = shared.lock();
        if (own.showNotes) {
            own.showNotes = false;
        } else if (s->selected >= 0 && s->selected < static_cast<int>(s->rows.size())) {
            own.showNotes = true;
            own.notesScroll = 0;
            s->notesFor = s->rows[s->selected].version.text;
            version = s->notesFor;
            s->notes = L"Chargement...";
            start = true;
        }
    }
    if (start) std::thread(loadNotes, version).detach();
    InvalidateRect(hwnd, nullptr, FALSE);
}

void loadNotes(std::string version) {
    std::string body;
    std::string error;
    std::wstring text;
    const bool fetched = httpText(baseUrl() + update::notesPath(version), body, error);
    if (fetched && !body.empty()) text = fromUtf8(body);
    // A body that does not convert (not UTF-8 at all) would leave an empty panel.
    if (text.empty()) {
        const FetchProblem problem = classifyFetch(error);
        const bool none = fetched || (problem.kind == FetchFailure::status && problem.code == 404);
        text = none ? L"Pas de notes pour cette version." : L"Notes indisponibles pour le moment.";
    }
    auto s = shared.lock();
    if (s->notesFor == version) s->notes = text;
    PostMessageW(startup.window, repaintMessage, 0, 0);
}

void drawNotes(HDC dc, const Shared& s, WindowState& own) {
    const std::wstring& notes = s.notes;
    const Look& look = startup.look;
    GdiObject clip(CreateRectRgn(notesClip.left, notesClip.top, notesClip.right, notesClip.bottom));
    if (clip) SelectClipRgn(dc, static_cast<HRGN>(clip.get()));
    int y = notesClip.top - own.notesScroll;
    // Lines end at each "\n"; a last piece without one is a line too, but a
    // final "\n" makes no empty line after it.
    std::size_t start = 0;
    while (start < notes.size()) {
        std::size_t end = notes.find(L'\n', start);
        if (end == std::wstring::npos) end = notes.size();
        std::wstring line = notes.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty()) {
            y += 10;
        } else {
            const bool bullet = line[0] == L'\u2022' || line[0] == L'-';
            SelectObject(dc, bullet ? look.smallFont : look.boldFont);
            RECT r = {bullet ? notesBulletLeft : notesHeadingLeft, y, notesClip.right, y};
            DrawTextW(dc, line.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            SetTextColor(dc, bullet ? ivory : amber);
            DrawTextW(dc, line.c_str(), -1, &r, DT_WORDBREAK | DT_NOPREFIX);
            y = r.bottom + (bullet ? 2 : 4);
        }
    }
    own.notesHeight = y + own.notesScroll - notesClip.top;
    SelectClipRgn(dc, nullptr);
}

}  // namespace launcher
