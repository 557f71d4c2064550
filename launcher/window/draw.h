// The drawing primitives of the custom-drawn window and the colours they use
// (the fonts and the picture are look.h's). Every
// function draws at once into the device context it is given and keeps nothing
// between calls; it leaves its last font and text colour selected. Window
// thread only. The paint handler sets the context to transparent background
// mode before calling them.
//
// Positions, rectangles, widths and spacings are logical pixels of the layout
// (layout.h); each function draws them at `look.dpi`, so that at 96 a logical
// pixel is one pixel and at 192 two. Fonts come made for that DPI.
#pragma once

#include <windows.h>

#include <string>

namespace launcher {

// COLORREF values (0xBBGGRR).
constexpr COLORREF halo = 0x050A0D;    // outline around a title
constexpr COLORREF shadow = 0x040605;  // drop shadow under every text
constexpr COLORREF panel = 0x0F120F;   // translucent fill of panels and buttons
constexpr COLORREF amber = 0x59B8FF;   // primary button, accents
constexpr COLORREF ivory = 0xEBF0F0;   // ordinary labels
constexpr COLORREF dim = 0x696E6E;     // disabled labels
constexpr COLORREF white = 0xFFFFFF;   // outline under the pointer, selection
constexpr COLORREF cream = 0xC2EBFA;   // titles
constexpr COLORREF sand = 0xB3CCD1;    // tagline
constexpr COLORREF grey = 0xA0AAAA;    // secondary texts
constexpr COLORREF bronze = 0x346587;  // panel and hover frames

// `text` at (x, y) in `colour`, surrounded by (2·radius + 1)² − 1 copies in
// halo; `spacing` is the extra character spacing (reset to 0 afterwards).
void title(HDC dc, const std::wstring& text, int x, int y, HFONT font, COLORREF colour, int radius,
           int spacing);

// One line with a drop shadow one logical pixel down and right: centred vertically in `r`, "&" shown
// literally, an ellipsis when too long. `flags` adds to that (0 or DT_RIGHT).
void text(HDC dc, const std::wstring& text, RECT r, COLORREF colour, HFONT font, unsigned flags);

// Blends `colour` over `r` at a constant opacity (255 paints it solid). Draws
// nothing for an empty rectangle or when the blend objects cannot be made.
void veil(HDC dc, RECT r, COLORREF colour, BYTE opacity);

// An outline `width` pixels thick just inside `r`.
void frame(HDC dc, RECT r, COLORREF colour, int width);

// A font of `height` pixels (cell height, not scaled), `weight`, face `face`,
// ClearType.
HFONT font(int height, int weight, const std::wstring& face);

// A push button in one of five looks, chosen from `primary`, `enabled` and
// whether the pointer at `mouse` (window pixels) lies on it; the label starts 14 pixels in, in
// `look`'s bold font for the primary button, its body font for the others.
void button(HDC dc, RECT r, const std::wstring& label, bool primary, bool enabled, POINT mouse);

}  // namespace launcher
