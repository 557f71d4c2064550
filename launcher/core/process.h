// Starting another program that then runs on its own: the launcher keeps no
// handle to it and never waits for it. Any thread.
#pragma once

#include <string>

namespace launcher {

// Starts `exe` (or, when it is empty, the program the command line names) in
// the folder `dir` with the creation `flags`. An empty `commandLine` becomes
// `exe` in double quotes. True when the process was created.
bool startProcess(const std::wstring& exe, const std::wstring& dir, unsigned long flags,
                  std::wstring commandLine);

}  // namespace launcher
