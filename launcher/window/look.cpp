/*
 * Builds the background bitmap and the fonts for one DPI and publishes them through `look`.
 * makeLook has backgroundFor pick a source picture with pictureDpiFor, load it with drawnPicture
 * and resize it when its size differs from the window's. Two records are kept, the one the paint
 * reads and a copy of the handles made here, so that handles put in through writeLook are not the
 * ones deleted.
 */
#include "launcher/window/look.h"

#include <cstdlib>

#include "launcher/core/state.h"
#include "launcher/window/draw.h"
#include "launcher/window/picture.h"
#include "resources/resource.h"

namespace launcher {

namespace {

// Allocated once and never freed: the handles it holds live as long as the
// window paints with them.
Look& lookRecord = *new Look;
// What makeLook made last, freed when it makes the next.
Look& madeRecord = *new Look;

const wchar_t* pictureName(int pictureDpi) {
    return pictureDpi == 144   ? MAKEINTRESOURCEW(IDR_BACKGROUND_144)
           : pictureDpi == 192 ? MAKEINTRESOURCEW(IDR_BACKGROUND_192)
                               : nullptr;
}

bool pictureThere(int pictureDpi) {
    // 96 passes without a lookup: its picture is a bitmap resource, not RCDATA, so pictureName has
    // no name for it.
    const wchar_t* name = pictureName(pictureDpi);
    return pictureDpi == 96 || (name && FindResourceW(startup.instance, name, RT_RCDATA));
}

Picture drawnPicture(int pictureDpi) {
    if (pictureDpi != 96) {
        HRSRC found = FindResourceW(startup.instance, pictureName(pictureDpi), RT_RCDATA);
        HGLOBAL loaded = found ? LoadResource(startup.instance, found) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        Picture decoded = decodePicture(data, data ? SizeofResource(startup.instance, found) : 0);
        // A picture that is absent or does not decode falls through to the 96 bitmap, which
        // backgroundFor then enlarges.
        if (decoded.width > 0) return decoded;
    }
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(startup.instance, MAKEINTRESOURCEW(IDB_BACKGROUND),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    Picture picture = pictureOf(bitmap);
    if (bitmap) DeleteObject(bitmap);
    return picture;
}

HBITMAP backgroundFor(int dpi) {
    const int width = scaled(clientWidth, dpi), height = scaled(clientHeight, dpi);
    const Picture drawn = drawnPicture(pictureDpiFor(dpi, pictureThere));
    if (drawn.width <= 0) return nullptr;
    // At 144 DPI the window is 1500 x 780, and a picture of exactly that size skips the resize.
    if (drawn.width == width && drawn.height == height) return bitmapOf(drawn);
    return bitmapOf(resized(drawn, width, height));
}

void release(const Look& made) {
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(made.background), static_cast<HGDIOBJ>(made.titleFont),
                           static_cast<HGDIOBJ>(made.taglineFont), static_cast<HGDIOBJ>(made.bodyFont),
                           static_cast<HGDIOBJ>(made.boldFont), static_cast<HGDIOBJ>(made.smallFont)})
        if (object) DeleteObject(object);
}

}  // namespace

const Look& look = lookRecord;

Look& writeLook() { return lookRecord; }

int pictureDpiFor(int dpi, bool (*available)(int pictureDpi)) {
    int best = 96;
    for (int candidate : {144, 192}) {
        if (!available(candidate)) continue;
        // With candidates in rising order, `<=` gives ties to the larger: at 120, both 96 and 144
        // are 24 away and 144 wins.
        if (std::abs(candidate - dpi) <= std::abs(best - dpi)) best = candidate;
    }
    return best;
}

void makeLook(int dpi) {
    Look next;
    next.dpi = dpi;
    next.background = backgroundFor(dpi);
    next.titleFont = font(scaled(64, dpi), 600, L"Palatino Linotype");
    next.taglineFont = font(scaled(22, dpi), 600, L"Palatino Linotype");
    next.bodyFont = font(scaled(20, dpi), 400, L"Segoe UI");
    next.boldFont = font(scaled(22, dpi), 600, L"Segoe UI");
    next.smallFont = font(scaled(17, dpi), 400, L"Segoe UI");
    lookRecord = next;
    // Freed only after the new handles are in `look`, so it does not name deleted ones. On the
    // first call this record is still all null.
    release(madeRecord);
    madeRecord = next;
}

}  // namespace launcher
