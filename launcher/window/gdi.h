// Small owners for the GDI objects and device contexts that painting makes and
// frees on every paint. Each is non-copyable and movable and releases what it
// holds on every way out. They also keep a count of the objects alive through
// them, so that a leak in the paint path can be seen even where the system
// does not report its GDI object count. Window thread (the count itself may be
// read from any thread).
#pragma once

#include <windows.h>

#include <utility>

namespace launcher {

// Objects (bitmaps, brushes, regions) and memory device contexts created
// through the owners below and not yet deleted.
long liveGdiObjects();

// A GDI object deleted with DeleteObject. Null when creation failed.
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(HGDIOBJ object);
    ~GdiObject() { reset(); }
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;
    GdiObject(GdiObject&& o) noexcept : object_(std::exchange(o.object_, nullptr)) {}
    GdiObject& operator=(GdiObject&& o) noexcept {
        if (this != &o) {
            reset();
            object_ = std::exchange(o.object_, nullptr);
        }
        return *this;
    }

    HGDIOBJ get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset();

private:
    HGDIOBJ object_ = nullptr;
};

// A memory device context made with CreateCompatibleDC, deleted with DeleteDC.
class MemoryDc {
public:
    explicit MemoryDc(HDC compatibleWith);
    ~MemoryDc();
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    MemoryDc(MemoryDc&& o) noexcept : dc_(std::exchange(o.dc_, nullptr)) {}
    MemoryDc& operator=(MemoryDc&&) = delete;

    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HDC dc_ = nullptr;
};

// Selects an object into a device context and puts the previous one back when
// it goes, so that the object can be deleted afterwards. Declare it after the
// owners of the object and of the context, so it goes first.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ~Selection() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace launcher
