// The catalogue loader: the versions installed here merged with those the
// server publishes, newest first, published in one critical section.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "launcher/core/state.h"

namespace launcher {

class HttpSession;

// Body of a detached worker thread, started with `busy` already set. Gives the
// launcher a chance to update itself first (and ends at once, publishing
// nothing, when a new launcher has been started); then replaces `rows`,
// chooses the row (keeping the player's choice over a reload), sets `online`,
// `serverVersion`, `listFailure`, the status sentence, clears `busy`, writes
// one line to the log, posts a repaint request, then `catalogueMessage`
// (wParam 1 when online, 0 when not). Fetch failures are shown
// only through the sentence and the top-right words; the log has them whole.
void loadVersions();

// The player's choice when a reload starts: the selected version and the
// list's scroll; and the dates the rows showed, which they keep when the new
// list cannot be used. Empty at start-up.
struct Choice {
    std::string version;
    int scroll = 0;
    std::map<std::string, std::string> dates;  // version text -> release date
};

// One finished load, private to its worker until it is published.
struct Catalogue {
    std::vector<Row> rows;      // newest first, each version text at most once
    bool online = false;        // the versions list was fetched and parsed whole
    std::string serverVersion;  // empty when the server announced none
    int selected = -1;          // the kept choice, else the server's version, else 0; -1 for no rows
    int scroll = 0;             // the kept choice's scroll, else selected - (visibleRows - 2), not below 0
    std::wstring status;        // the status sentence, also why the list was refused
    std::wstring label;         // the few words at the top right when not online
    std::string failure;        // why the versions list was not used, in full; empty when online
    std::string serverFailure;  // why "server.txt" could not be fetched, in full
};

// Scans home + "versions\", fetches "versions.txt" and "server.txt" from
// baseUrl() (signed files: see fetchSigned; a refused list counts as an
// unreachable server with a sentence of its own, a refused "server.txt" as
// none), merges, sorts and chooses the row: the version of `kept` when the
// new list has it (its scroll then kept as far as the row stays in view),
// otherwise the server's version. Worker thread; takes no lock and touches no
// shared variable but the locations. The fetches go through `session`.
Catalogue readCatalogue(HttpSession& session, const Choice& kept);

// The same on a session of its own, with one attempt per request.
Catalogue readCatalogue(const Choice& kept = Choice());

// Puts `c` into the shared state and clears `busy`, in one critical section
// that only exchanges values (`c` gets the previous rows back, to be freed
// outside the lock). Posts nothing: the caller asks for the repaint. Any thread
// not holding the shared lock.
void publishCatalogue(Catalogue& c);

}  // namespace launcher
