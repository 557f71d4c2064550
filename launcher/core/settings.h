// The keep-open setting in home + "launcher.cfg". Any thread; the window
// thread is the only one that writes it.
#pragma once

namespace launcher {

// True when home + "launcher.cfg" contains "keepOpen=1" anywhere.
bool readKeepOpen();

// Rewrites home + "launcher.cfg": every line that does not begin with
// "keepOpen=" is kept in order, then "keepOpen=1" or "keepOpen=0" ends the file.
// The new file replaces the old one in one move; a file that cannot be written
// is left whole and nothing is reported.
void saveKeepOpen(bool value);

}  // namespace launcher
