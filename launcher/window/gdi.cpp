/*
 * Counts GDI objects and memory contexts in one atomic total as their owners take and release
 * them; a null handle is counted neither on the way in nor out.
 */
#include "launcher/window/gdi.h"

#include <atomic>

namespace launcher {

namespace {

std::atomic<long> live{0};

}  // namespace

long liveGdiObjects() { return live.load(); }

GdiObject::GdiObject(HGDIOBJ object) : object_(object) {
    if (object_) ++live;
}

void GdiObject::reset() {
    if (object_) {
        DeleteObject(object_);
        --live;
    }
    object_ = nullptr;
}

MemoryDc::MemoryDc(HDC compatibleWith) : dc_(CreateCompatibleDC(compatibleWith)) {
    if (dc_) ++live;
}

MemoryDc::~MemoryDc() {
    if (dc_) {
        DeleteDC(dc_);
        --live;
    }
}

}  // namespace launcher
