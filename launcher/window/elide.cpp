#include "launcher/window/elide.h"

#include <algorithm>

namespace launcher {

namespace {

const std::wstring ellipsis = L"\u2026";

bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The largest n in [0, limit] for which fits(n) holds, given that fits(0)
// holds and that fits only turns false as n grows.
std::size_t longest(std::size_t limit, const std::function<bool(std::size_t)>& fits) {
    std::size_t low = 0, high = limit;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

}  // namespace

std::wstring elideMiddle(const std::wstring& text, int width,
                         const std::function<int(const std::wstring&)>& measure) {
    if (measure(text) <= width) return text;
    const std::size_t n = text.size();
    const int room = width - measure(ellipsis);

    const auto endWithin = [&](int space) {
        std::size_t k = longest(n, [&](std::size_t m) { return measure(text.substr(n - m)) <= space; });
        if (k > 0 && isLowSurrogate(text[n - k])) --k;
        return k;
    };
    // The end is what must stay: when half the room holds none of it, it
    // takes what it needs first.
    std::size_t tail = endWithin(room / 2);
    if (tail == 0) tail = endWithin(std::min(room, measure(text.substr(n - 1))));
    const std::wstring end = text.substr(n - tail);

    const auto joined = [&](std::size_t k) {
        std::size_t head = k;
        if (head > 0 && head < n && isLowSurrogate(text[head])) --head;
        return text.substr(0, head) + ellipsis + end;
    };
    // Text widths are not strictly additive (kerning, rounding), so the
    // beginning is measured together with the rest.
    const std::size_t head = longest(n - tail, [&](std::size_t k) { return measure(joined(k)) <= width; });
    return joined(head);
}

std::wstring elideMiddle(HDC dc, HFONT font, const std::wstring& text, int width) {
    const HGDIOBJ before = SelectObject(dc, font);
    const std::wstring shown = elideMiddle(text, width, [dc](const std::wstring& s) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
        return static_cast<int>(size.cx);
    });
    SelectObject(dc, before);
    return shown;
}

}  // namespace launcher
