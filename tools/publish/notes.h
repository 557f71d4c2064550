// Release notes as the launcher shows them: plain lines, where a line that
// starts with "-" or "•" is an item and any other line a heading; no other
// markup is read. Pure function; it cannot fail.
#pragma once

#include <string>
#include <vector>

namespace publish {

// One French sentence per line of `notes` that holds Markdown markup the
// launcher would show as typed: a heading "#", bold "**", emphasis "_text_",
// a link "[text](address)", an item "* " or a numbered item "1. ". Each names
// the line by its number and the markup found.
std::vector<std::string> markdownIn(const std::string& notes);

}  // namespace publish
