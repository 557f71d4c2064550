#include "launcher/core/state.h"

namespace launcher {

namespace {

// Allocated once and never freed: see the header.
Startup& startupRecord = *new Startup;

}  // namespace

Guarded<Shared>& shared = *new Guarded<Shared>;
const Startup& startup = startupRecord;

Startup& writeStartup() { return startupRecord; }

void setStatus(const std::wstring& text, float value) {
    {
        auto s = shared.lock();
        s->status = text;
        s->progress = value;
    }
    PostMessageW(startup.window, repaintMessage, 0, 0);
}

}  // namespace launcher
