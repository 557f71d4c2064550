// Where everything sits in the fixed 1000 x 520 client area. The paint code and
// the hit tests both use these constants, so what is drawn is what is clicked.
// Rectangles are {left, top, right, bottom}; right and bottom are exclusive.
// They are logical pixels: on a display scaled to `dpi` dots per inch the
// window is `scaled` of them (96 is one pixel each, 144 one and a half).
#pragma once

#include <windows.h>

#include "launcher/core/state.h"

namespace launcher {

constexpr int clientWidth = 1000;
constexpr int clientHeight = 520;

// Logical pixels as window pixels at `dpi`, to the nearest pixel (halves away
// from zero). Each edge of a rectangle is scaled alone, so rectangles that
// touch at 96 still touch at any scale.
constexpr int scaled(int logical, int dpi) {
    return logical >= 0 ? (logical * dpi + 48) / 96 : -((-logical * dpi + 48) / 96);
}
constexpr RECT scaled(const RECT& r, int dpi) {
    return {scaled(r.left, dpi), scaled(r.top, dpi), scaled(r.right, dpi), scaled(r.bottom, dpi)};
}
// Window pixels at `dpi` back to logical ones, to the nearest.
constexpr int unscaled(int pixels, int dpi) {
    return pixels >= 0 ? (pixels * 96 + dpi / 2) / dpi : -((-pixels * 96 + dpi / 2) / dpi);
}

// The list panel (version list, or release notes) and the four buttons.
constexpr RECT LIST = {40, 150, 660, 440};
constexpr RECT CHANGES = {700, 150, 960, 190};
constexpr RECT PLAY = {700, 250, 960, 310};
constexpr RECT PLAY_LOG = {700, 322, 960, 362};
constexpr RECT UNINSTALL = {700, 406, 960, 440};

// The list shows at most `visibleRows` rows (core/state.h, which the catalogue
// also reads); slot i is 38 pixels high with a 2-pixel gap.
constexpr int slotLeft = 44;
constexpr int slotRight = 656;
constexpr int slotFirstTop = 154;
constexpr int slotPitch = 40;
constexpr int slotHeight = 38;
constexpr RECT slotRect(int i) {
    return {slotLeft, slotFirstTop + slotPitch * i, slotRight, slotFirstTop + slotPitch * i + slotHeight};
}

// The right column: every button spans it, and clicks there are told apart by y.
constexpr int columnLeft = 700;
constexpr int columnRight = 960;

// The keep-open check box, its tick, and the row (box and label) that toggles it.
constexpr RECT keepOpenBox = {700, 379, 718, 397};
constexpr RECT keepOpenTick = {705, 384, 713, 392};
constexpr RECT keepOpenRow = {700, 376, 960, 400};
constexpr RECT keepOpenLabel = {728, 376, 960, 400};

// Texts.
constexpr POINT titleAt = {40, 14};
constexpr POINT taglineAt = {44, 90};
constexpr RECT offlineLine = {600, 40, 960, 64};
constexpr RECT serverLine = {560, 64, 960, 88};
constexpr RECT panelTitle = {40, 118, 660, 144};
constexpr RECT listCounter = {40, 442, 660, 462};
constexpr RECT chosenLine = {700, 210, 960, 242};
constexpr RECT statusLine = {40, 466, 960, 488};
constexpr int transferWidth = 260;  // the right of the status line while files download

// Inside a row slot: the version, its date and the details (right-aligned).
constexpr int rowVersionLeft = 56;
constexpr int rowDateLeft = 144;
constexpr int rowDetailsRight = 644;

// The progress track; the fill grows from its left edge.
constexpr RECT progressTrack = {40, 494, 960, 504};

// The release notes: the visible band, and where each kind of line starts.
constexpr RECT notesClip = {56, 160, 644, 430};
constexpr int notesHeadingLeft = 56;
constexpr int notesBulletLeft = 68;
constexpr int notesVisibleHeight = notesClip.bottom - notesClip.top;  // 270

// The notes' scroll indicator: a thin track beside the visible band, and the
// thumb on it, as tall against the track as the band against the whole text
// (at least 12 pixels), as far down as the view is.
constexpr RECT notesTrack = {651, notesClip.top, 654, notesClip.bottom};
constexpr int notesThumbMinimum = 12;
inline RECT notesThumb(int notesHeight, int notesScroll) {
    const int track = notesVisibleHeight;
    if (notesHeight <= track) return notesTrack;
    int thumb = static_cast<int>(static_cast<long long>(track) * track / notesHeight);
    if (thumb < notesThumbMinimum) thumb = notesThumbMinimum;
    const int range = notesHeight - track;
    const int scroll = notesScroll < 0 ? 0 : notesScroll > range ? range : notesScroll;
    const int top = notesTrack.top + static_cast<int>(static_cast<long long>(track - thumb) * scroll / range);
    return RECT{notesTrack.left, top, notesTrack.right, top + thumb};
}

// Pointer tests: left <= x < right and top <= y < bottom.
constexpr bool inside(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace launcher
