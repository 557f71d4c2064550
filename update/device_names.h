// Windows takes a path component named like a device (CON, NUL, COM1,
// "aux.txt"...) for that device, not for a file in the folder. The launcher
// refuses to write such a path and the publisher refuses to publish one.
// Pure function over a byte string, any thread.
#pragma once

#include <string>

namespace update {

// True when any '/'-separated component of `path` names a device: its part
// before the first dot, trailing blanks removed, is con, prn, aux, nul,
// com0 to com9 or lpt0 to lpt9 in any letter case.
bool namesDevice(const std::string& path);

}  // namespace update
