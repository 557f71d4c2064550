// Shortening one line of text to a width by taking out its middle, so that
// both its beginning (what happened) and its end (why: "coupé", "a répondu
// 404") stay readable. Window thread when given a device context.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace launcher {

// `text` itself when `measure(text)` is at most `width`; otherwise a beginning
// and an end of it joined by "…" (U+2026), as long as fits: the end takes up to
// half of the width (at least its last character when that fits), the
// beginning the rest. A surrogate pair is never split. Just "…" when not even
// the last character fits beside it.
std::wstring elideMiddle(const std::wstring& text, int width,
                         const std::function<int(const std::wstring&)>& measure);

// The same, measured in `font` as `dc` draws it (the font selected before is
// put back).
std::wstring elideMiddle(HDC dc, HFONT font, const std::wstring& text, int width);

}  // namespace launcher
