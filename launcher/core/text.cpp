/*
 * Converts by length rather than up to a terminator, so embedded zeros pass through. The two UTF-8
 * directions each call Windows twice, first to measure, then to fill a string of that size.
 */
#include "launcher/core/text.h"

#include <windows.h>

namespace launcher {

std::wstring fromUtf8(const std::string& text) {
    // Windows treats a length of 0 as an error, so empty text returns early.
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::wstring widen(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    // Going through signed char fixes the result whatever the sign of plain char: 0xE9 is -23,
    // which widens to 0xFFE9.
    for (char c : text) out += static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(c)));
    return out;
}

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                        nullptr, nullptr);
    return out;
}

}  // namespace launcher
