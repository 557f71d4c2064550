// Whether the launcher's last run ended. From the start of its window to its
// end, the installed copy keeps the file "running.txt" in its data folder,
// naming what it is doing; one found at start means that the last run was
// killed or crashed, and the log says so, with what that run was doing. Any
// thread; the marker has a lock of its own, and no call holds the shared lock.
#pragma once

#include <string>

namespace launcher {

// At the start of the installed copy's window: the text of the marker that
// the last run left ("lanceur ouvert", "partie de 1.5.0 en cours"), empty when
// that run ended; then writes this run's marker.
std::string beginRun();

// Names what this run does now, or, with an empty text, that it only shows its
// window. Does nothing before beginRun or after endRun (workers may outlive
// the window).
void noteActivity(const std::string& what);

// This run ends normally, or hands over to the launcher it is starting:
// removes the marker. True when there was one (beginRun had written it).
bool endRun();

}  // namespace launcher
