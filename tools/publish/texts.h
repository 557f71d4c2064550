// The rules the publisher adds to the launcher's for the texts it writes:
// version texts in one plain form and UTF-8 notes (real dates and the
// versions list's writer are in update/: calendar.h, version.h). Pure
// functions; none can fail otherwise than by its result.
#pragma once

#include <string>
#include <vector>

#include "update/version.h"

namespace publish {

// True when a version text accepted by update::parseVersion is in its plain
// form: no number with a leading zero ("1.5.0", not "01.5.0"), so that one
// version never has two spellings that players would see as two rows.
bool isPlainVersion(const std::string& text);

// The plain form of a version text accepted by update::parseVersion.
std::string plainVersion(const std::string& text);

// True when `text` is well-formed UTF-8 (no overlong form, no surrogate).
bool isUtf8(const std::string& text);


}  // namespace publish
