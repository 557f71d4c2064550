// The install-and-play worker: brings one version's folder in line with the
// server's manifest, then starts the chosen build of the game.
#pragma once

#include "launcher/core/state.h"

namespace launcher {

// Body of a detached worker thread, started by the window with `busy` already
// set and a copy of the chosen row. Ends by clearing `busy` under the lock, then
// either reports in the status line or posts the close request. A manifest
// whose signature is refused ends with "Échec : la signature de ..." and
// nothing installed, deleted or started.
void play(Row row, bool console);

}  // namespace launcher
