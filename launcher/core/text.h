// Conversions from the byte strings the launcher reads (ASCII, UTF-8) to the
// wide strings it shows and uses as file paths. Any thread.
#pragma once

#include <string>

namespace launcher {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD, never an error.
// Empty on empty input or failure.
std::wstring fromUtf8(const std::string& text);

// Each byte becomes one UTF-16 unit (the byte taken as signed, so 0x80 and
// above give 0xFF80 to 0xFFFF). For ASCII text only: it does not decode UTF-8.
std::wstring widen(const std::string& text);

// UTF-16 to UTF-8, for the few paths and texts the launcher writes as bytes.
std::string toUtf8(const std::wstring& text);

}  // namespace launcher
