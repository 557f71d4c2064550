// Middle elision of one line: what is kept of the beginning and of the end,
// measured with a fixed-pitch stand-in and with the window's real small font.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/window/elide.h"
#include "launcher/window/layout.h"
#include "tests/win32/window_support.h"

namespace {

// Ten pixels per UTF-16 unit, the ellipsis included.
int tenEach(const std::wstring& s) { return 10 * static_cast<int>(s.size()); }

bool hasLoneSurrogate(const std::wstring& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF;
        const bool low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
        if (high && !(i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)) return true;
        if (low && !(i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF)) return true;
    }
    return false;
}

int textWidth(HDC dc, HFONT font, const std::wstring& s) {
    const HGDIOBJ before = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
    SelectObject(dc, before);
    return size.cx;
}

}  // namespace

TEST(ElideMiddle, FixedPitchCases) {
    struct Case {
        const wchar_t* text;
        int width;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {L"abcdef", 60, L"abcdef"},               // fits exactly
        {L"abcdef", 59, L"ab\u2026ef"},           // 24 pixels for the end, the rest for the start
        {L"abcdefghij", 70, L"abc\u2026hij"},     // room 60: three of each
        {L"abcdefghij", 80, L"abcd\u2026hij"},    // the beginning takes what the end leaves
        {L"abcdefghij", 25, L"\u2026j"},         // the end goes first
        {L"abcdefghij", 35, L"a\u2026j"},
        {L"abcdefghij", 15, L"\u2026"},           // no whole character fits beside the ellipsis
        {L"abcdefghij", 5, L"\u2026"},
        {L"", 0, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher::elideMiddle(c.text, c.width, tenEach), c.shown) << c.width;
}

TEST(ElideMiddle, NeverSplitsASurrogatePair) {
    std::wstring faces;
    for (int i = 0; i < 8; ++i) faces += L"\U0001F3B5";  // 16 units
    for (int width = 10; width <= 170; ++width) {
        const std::wstring shown = launcher::elideMiddle(faces, width, tenEach);
        EXPECT_FALSE(hasLoneSurrogate(shown)) << width;
        EXPECT_LE(tenEach(shown), std::max(width, 10)) << width;
    }
}

TEST(ElideMiddle, StatusSentencesKeepTheirReasonInTheRealFont) {
    windowtest::makeTestLook();
    windowtest::Canvas canvas;
    const HFONT font = launcher::look.smallFont;
    const int width = launcher::statusLine.right - launcher::statusLine.left;
    const std::wstring longPath = L"data/musique/" + std::wstring(120, L'x') + L"/for\u00EAt.ogg";
    const std::wstring longUrl = L"https://mises-a-jour.studio-tres-long.example/" + std::wstring(140, L'y') +
                                 L"/files/" + std::wstring(64, L'a');
    struct Case {
        std::wstring text;
        std::wstring end;
    };
    const Case cases[] = {
        {L"\u00C9chec : t\u00E9l\u00E9chargement de " + longPath + L" coup\u00E9", L"for\u00EAt.ogg coup\u00E9"},
        {L"\u00C9chec : t\u00E9l\u00E9chargement de " + longPath + L" a r\u00E9pondu 404",
         L"for\u00EAt.ogg a r\u00E9pondu 404"},
        {L"\u00C9chec : impossible de joindre " + longUrl + L" (erreur 12029)", L" (erreur 12029)"},
    };
    for (const Case& c : cases) {
        ASSERT_GT(textWidth(canvas.dc(), font, c.text), width) << "the case must not fit";
        const std::wstring shown = launcher::elideMiddle(canvas.dc(), font, c.text, width);
        EXPECT_LE(textWidth(canvas.dc(), font, shown), width);
        EXPECT_GT(textWidth(canvas.dc(), font, shown), width - 40) << "no more taken out than needed";
        ASSERT_GE(shown.size(), c.end.size());
        EXPECT_EQ(shown.substr(shown.size() - c.end.size()), c.end);
        EXPECT_EQ(shown.substr(0, 8), L"\u00C9chec : ");
        EXPECT_NE(shown.find(L'\u2026'), std::wstring::npos);
    }
    // A sentence that fits is left alone.
    const std::wstring shortOne = L"\u00C9chec : t\u00E9l\u00E9chargement de data/a.bin coup\u00E9";
    EXPECT_EQ(launcher::elideMiddle(canvas.dc(), font, shortOne, width), shortOne);
}
