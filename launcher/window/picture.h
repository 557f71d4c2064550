// The window's background picture at the display's scale: pictures as plain
// pixels, resized with a smooth filter, decoded from the PNG resources, and
// made into bitmaps that the paint copies. Window thread (start-up and DPI
// changes); nothing here keeps state.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace launcher {

// Pixels as 0x00RRGGBB, rows from the top. Empty (0 x 0) when it could not be made.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// `source` resized to `width` x `height` with a linear (tent) filter that
// widens to the whole shrink factor when shrinking, so a reduced picture
// averages every pixel it covers and an enlarged one blends neighbours
// instead of repeating them. Empty for an empty source or size.
Picture resized(const Picture& source, int width, int height);

// The pixels of a bitmap, as 32 bits from the top; empty on failure.
Picture pictureOf(HBITMAP bitmap);

// A 32-bit DIB section holding `picture`; null on failure. The caller owns it.
HBITMAP bitmapOf(const Picture& picture);

// Decodes a PNG (or any still picture the system's imaging component reads)
// held in memory. Needs COM initialised on the calling thread; empty on any
// failure.
Picture decodePicture(const void* data, std::size_t size);

}  // namespace launcher
