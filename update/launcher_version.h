// The launcher's own version, as its version resource gives it and as the
// signature of "launcher.txt" announces it. Pure functions over byte
// strings, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace update {

// A launcher version: four numbers of 0 to 65535, as in a version resource.
struct LauncherVersion {
    std::uint16_t parts[4] = {0, 0, 0, 0};
};

// "a.b.c.d", each 1 to 5 digits without a leading zero (but "0"), at most 65535.
bool parseLauncherVersion(const std::string& text, LauncherVersion& out);
std::string launcherVersionText(const LauncherVersion& v);

// True when a is older than b (compared part by part, first to last).
bool olderThan(const LauncherVersion& a, const LauncherVersion& b);

}  // namespace update
