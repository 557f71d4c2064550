// The settings file "launcher.cfg": one reader of its lines, used for the
// "url=" value and the keep-open setting alike. Lines are those of
// update::LineReader (one CR before each LF dropped); a setting is a line that
// begins with its key, with no blank before it and the key's case exact.
// The text functions are pure; the file functions read home + "launcher.cfg"
// anew on every call. Any thread; the window thread is the only one that
// writes the file.
#pragma once

#include <string>

namespace launcher {

// The rest of the first line of `text` that begins with `key` (for instance
// "url="); false when no line does.
bool findSetting(const std::string& text, const std::string& key, std::string& value);

// True when a line of `text` begins with "keepOpen=1".
bool keepOpenIn(const std::string& text);

// `text` with every line that begins with "keepOpen=" left out and
// "keepOpen=1" or "keepOpen=0" at the end. The other lines keep their order
// and their bytes, a CR before the LF included; each ends with an LF.
std::string withKeepOpen(const std::string& text, bool value);

// The server base URL, always ending with '/': the first "url=" line of
// home + "launcher.cfg", then of exeFolder + "launcher.cfg", else the build's
// default. Both files are read anew on every call.
std::string baseUrl();

// keepOpenIn(home + "launcher.cfg").
bool readKeepOpen();

// Rewrites home + "launcher.cfg" as withKeepOpen gives it. The new file
// replaces the old one in one move; a file that cannot be written is left
// whole and nothing is reported.
void saveKeepOpen(bool value);

}  // namespace launcher
