// The catalogue loader: the versions installed here merged with those the
// server publishes, newest first, published in one critical section.
#pragma once

namespace launcher {

// Body of a detached worker thread, started with `busy` already set. Gives the
// launcher a chance to update itself first; then replaces `rows`, chooses the
// row, sets `online`, `serverVersion`, the status sentence, clears `busy` and
// posts a repaint request.
void loadVersions();

}  // namespace launcher
