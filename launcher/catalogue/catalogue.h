// The catalogue loader: the versions installed here merged with those the
// server publishes, newest first, published in one critical section.
#pragma once

#include <string>
#include <vector>

#include "launcher/core/state.h"

namespace launcher {

// Body of a detached worker thread, started with `busy` already set. Gives the
// launcher a chance to update itself first (and ends at once, publishing
// nothing, when a new launcher has been started); then replaces `rows`,
// chooses the row, sets `online`, `serverVersion`, the status sentence, clears
// `busy` and posts a repaint request. Fetch and disk failures are silent: they
// only decide which rows and which sentence are shown.
void loadVersions();

// One finished load, private to its worker until it is published.
struct Catalogue {
    std::vector<Row> rows;      // newest first, each version text at most once
    bool online = false;        // the versions list was fetched and parsed whole
    std::string serverVersion;  // empty when the server announced none
    int selected = -1;          // the server's version, else 0; -1 for no rows
    int scroll = 0;             // selected - 5, not below 0
    std::wstring status;        // the status sentence
    std::wstring label;         // the few words at the top right when not online
    std::string failure;        // why the versions list was not used, in full; empty when online
    std::string serverFailure;  // why "server.txt" could not be fetched, in full
};

// Scans home + "versions\", fetches "versions.txt" and "server.txt" from
// baseUrl(), merges, sorts and chooses the row. Worker thread; takes no lock
// and touches no shared variable but the locations.
Catalogue readCatalogue();

// Puts `c` into the shared state and clears `busy`, in one critical section
// that only exchanges values (`c` gets the previous rows back, to be freed
// outside the lock). Posts nothing: the caller asks for the repaint. Any thread
// not holding the shared lock.
void publishCatalogue(Catalogue& c);

}  // namespace launcher
