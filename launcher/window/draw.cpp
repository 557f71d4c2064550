/*
 * Draws the window's outlined titles, shadowed lines, translucent fills and frames with plain GDI
 * calls. The primitives take logical coordinates and convert them with scaled() themselves, so a
 * caller must pass them unscaled or they would grow twice. button is built from veil, frame and
 * text in that order, so that the label lies on top of its background.
 */
#include "launcher/window/draw.h"

#include <algorithm>

#include "launcher/window/gdi.h"
#include "launcher/window/layout.h"
#include "launcher/window/look.h"

namespace launcher {

void title(HDC dc, const std::wstring& s, int x, int y, HFONT f, COLORREF colour, int radius, int spacing) {
    SelectObject(dc, f);
    SetTextCharacterExtra(dc, scaled(spacing));
    x = scaled(x);
    y = scaled(y);
    radius = std::max(1, scaled(radius));
    const int n = static_cast<int>(s.size());
    SetTextColor(dc, halo);
    // The radius is in pixels by now: a radius of 1 scaled to 2 gives 5 x 5 - 1 = 24 copies
    // instead of 8.
    for (int dx = -radius; dx <= radius; ++dx)
        for (int dy = -radius; dy <= radius; ++dy)
            if (dx != 0 || dy != 0) TextOutW(dc, x + dx, y + dy, s.c_str(), n);
    SetTextColor(dc, colour);
    TextOutW(dc, x, y, s.c_str(), n);
    SetTextCharacterExtra(dc, 0);
}

void text(HDC dc, const std::wstring& s, RECT r, COLORREF colour, HFONT f, unsigned flags) {
    SelectObject(dc, f);
    flags |= DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    r = scaled(r);
    RECT moved = r;
    const int offset = std::max(1, scaled(1));
    OffsetRect(&moved, offset, offset);
    SetTextColor(dc, shadow);
    DrawTextW(dc, s.c_str(), -1, &moved, flags);
    SetTextColor(dc, colour);
    DrawTextW(dc, s.c_str(), -1, &r, flags);
}

void veil(HDC dc, RECT r, COLORREF colour, BYTE opacity) {
    r = scaled(r);
    if (r.right <= r.left || r.bottom <= r.top) return;
    // A single pixel is enough as the source, since AlphaBlend stretches it over the whole
    // rectangle.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject pixel(CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    // The pixel holds red highest, the reverse of COLORREF: amber 0x59B8FF is stored as 0xFFB859.
    if (!pixel || !bits) return;
    *static_cast<DWORD*>(bits) = (DWORD(GetRValue(colour)) << 16) | (DWORD(GetGValue(colour)) << 8) |
                                 DWORD(GetBValue(colour));
    MemoryDc source(dc);
    if (!source) return;
    Selection selected(source.get(), pixel.get());
    // With the last field 0 the pixel's own alpha is ignored and `opacity` alone sets the blend.
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, opacity, 0};
    AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source.get(), 0, 0, 1, 1, blend);
}

void frame(HDC dc, RECT r, COLORREF colour, int width) {
    GdiObject brush(CreateSolidBrush(colour));
    if (!brush) return;
    r = scaled(r);
    width = std::max(1, scaled(width));
    // Each pass draws a one-pixel outline, then shrinks the rectangle, so the frame grows inwards.
    for (int i = 0; i < width; ++i) {
        FrameRect(dc, &r, static_cast<HBRUSH>(brush.get()));
        InflateRect(&r, -1, -1);
    }
}

HFONT font(int height, int weight, const std::wstring& face) {
    return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, face.c_str());
}

void button(HDC dc, RECT r, const std::wstring& label, bool primary, bool enabled, POINT mouse) {
    // The pointer is in window pixels, so the rectangle is scaled for this test alone.
    const bool hover = enabled && inside(scaled(r), mouse.x, mouse.y);
    veil(dc, r, panel, hover ? 215 : 170);
    if (hover)
        frame(dc, r, white, 2);
    else if (enabled && primary)
        frame(dc, r, amber, 1);
    const COLORREF colour = !enabled ? dim : primary ? amber : ivory;
    text(dc, label, RECT{r.left + 14, r.top, r.right, r.bottom}, colour,
         primary ? look.boldFont : look.bodyFont, 0);
}

}  // namespace launcher
