// Paint benchmark (run by bench/paint under Wine): the launcher's whole paint
// (frame composed off screen, then copied to the window) against the cheapest
// paint there could be, one copy of the background picture to the window.
//
//   paint_bench.exe BACKGROUND.bmp [PAINTS] [ROUNDS]
//
// The window holds 12 rows with one selected, a progress bar and the pointer
// over the play button. Prints the best round of each side, the ratio, and the
// time of one paint; then the first and the later paints of the notes panel
// showing 1 MiB of notes, scrolled to the middle.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "launcher/core/state.h"
#include "launcher/window/draw.h"
#include "launcher/window/gdi.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"
#include "launcher/window/main_window.h"
#include "launcher/window/input.h"
#include "launcher/window/paint.h"
#include "launcher/window/picture.h"

using namespace launcher;

namespace {

using Clock = std::chrono::steady_clock;

void copyBackground(HDC target) {
    MemoryDc source(target);
    Selection selected(source.get(), look.background);
    BitBlt(target, 0, 0, scaled(clientWidth), scaled(clientHeight), source.get(), 0, 0, SRCCOPY);
}

template <typename Paint>
double seconds(int paints, HDC dc, Paint paint) {
    GdiFlush();
    const auto start = Clock::now();
    for (int i = 0; i < paints; ++i) paint(dc);
    GdiFlush();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void fillState(WindowState& own) {
    auto s = shared.lock();
    std::vector<Row>& rows = s->rows;
    rows.clear();
    for (int i = 0; i < 12; ++i) {
        Row row;
        row.version.text = "1." + std::to_string(11 - i) + ".0";
        row.version.date = "2024-05-" + std::to_string(10 + i);
        row.published = i % 3 != 2;
        row.installed = i % 2 == 0;
        rows.push_back(row);
    }
    s->selected = 4;
    s->scroll = 2;
    s->busy = false;
    s->online = true;
    s->serverVersion = "1.8.0";
    s->status = L"Téléchargement de 1.7.0 : 3/12  data/levels/forest.bin";
    s->progress = 0.42f;
    s->keepOpen = true;
    own.mouse = POINT{800, 280};  // over the play button
}

// Release notes of 1 MiB (UTF-8): a heading and eight bullet lines of
// ordinary length, again and again.
std::wstring longNotes() {
    std::string block = "## Version 1.5.0 : la forêt qui chante\n";
    for (int i = 0; i < 8; ++i)
        block += "- Nouvelle chanson " + std::to_string(i) +
                 " : un rythme à deux joueurs, avec des notes tenues et des pauses à l'unisson\n";
    block += "\n";
    std::string text;
    while (text.size() + block.size() <= 1024 * 1024) text += block;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        std::fprintf(stderr, "usage: paint_bench BACKGROUND.bmp [PAINTS] [ROUNDS]\n");
        return 2;
    }
    const int paints = argc > 2 ? std::max(1, _wtoi(argv[2])) : 1000;
    const int rounds = argc > 3 ? std::max(1, _wtoi(argv[3])) : 3;

    writeStartup().instance = GetModuleHandleW(nullptr);
    makeLook(96);
    writeLook().background = static_cast<HBITMAP>(
        LoadImageW(nullptr, argv[1], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!look.background) {
        std::fprintf(stderr, "paint_bench: cannot load the background picture\n");
        return 1;
    }
    const HWND window = createWindow();
    if (!window) {
        std::fprintf(stderr, "paint_bench: no window\n");
        return 1;
    }
    ShowWindow(window, SW_SHOWNOACTIVATE);
    WindowState& own = *windowStateOf(window);
    fillState(own);
    HDC dc = GetDC(window);
    const long liveBefore = liveGdiObjects();

    double best = 1e9, bestBaseline = 1e9;
    for (int round = 0; round < rounds; ++round) {
        bestBaseline = std::min(bestBaseline, seconds(paints, dc, copyBackground));
        best = std::min(best, seconds(paints, dc, [&own](HDC target) { paintInto(target, own); }));
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }

    // The same paint on a display at 200 %: a frame of 2000 x 1040, fonts and
    // halos made for 192 DPI, the picture at that size; against the copy of
    // that picture alone.
    const Look at96 = look;
    const Picture picture = pictureOf(look.background);
    makeLook(192);
    writeLook().background = bitmapOf(resized(picture, scaled(clientWidth), scaled(clientHeight)));
    double best192 = 1e9, bestBaseline192 = 1e9;
    for (int round = 0; round < rounds; ++round) {
        bestBaseline192 = std::min(bestBaseline192, seconds(paints, dc, copyBackground));
        best192 = std::min(best192, seconds(paints, dc, [&own](HDC target) { paintInto(target, own); }));
    }
    DeleteObject(look.background);
    writeLook() = at96;

    // The notes panel with 1 MiB of notes, scrolled to the middle: the first
    // paint lays the text out, the others draw what was laid out.
    {
        auto s = shared.lock();
        s->notes = longNotes();
        s->notesFor = "1.5.0";
    }
    own.showNotes = true;
    const double first = seconds(1, dc, [&own](HDC target) { paintInto(target, own); });
    own.notesScroll = own.notesHeight / 2;
    const int notesPaints = std::max(1, paints / 10);
    double bestNotes = 1e9;
    for (int round = 0; round < rounds; ++round)
        bestNotes = std::min(bestNotes, seconds(notesPaints, dc, [&own](HDC target) { paintInto(target, own); }));
    ReleaseDC(window, dc);

    std::printf("paint: %d full paints (12 rows, selection, progress bar, pointer on a button): %.1f ms\n",
                paints, best * 1000);
    std::printf("paint: %d copies of the background alone: %.1f ms\n", paints, bestBaseline * 1000);
    std::printf("paint: ratio %.1f; one paint %.2f ms (one frame at 60 Hz: 16.7 ms)\n", best / bestBaseline,
                best * 1000 / paints);
    std::printf("paint: at 192 DPI (2000 x 1040): %d full paints %.1f ms, copies of the background alone "
                "%.1f ms, ratio %.1f; one paint %.2f ms, %.1f times one at 96 DPI\n",
                paints, best192 * 1000, bestBaseline192 * 1000, best192 / bestBaseline192, best192 * 1000 / paints,
                best192 / best);
    std::printf("paint: notes panel with 1 MiB of notes (%d pixels high): first paint %.1f ms\n",
                own.notesHeight, first * 1000);
    std::printf("paint: notes panel, %d later paints: %.1f ms; ratio to the background copy %.1f; "
                "one paint %.2f ms (one frame at 60 Hz: 16.7 ms)\n",
                notesPaints, bestNotes * 1000, (bestNotes / notesPaints) / (bestBaseline / paints),
                bestNotes * 1000 / notesPaints);
    std::printf("paint: GDI objects left behind by the paints: %ld\n", liveGdiObjects() - liveBefore);
    DestroyWindow(window);
    LocalFree(argv);
    return 0;
}
