#include "launcher/window/look.h"

#include "launcher/core/state.h"
#include "launcher/window/draw.h"
#include "resources/resource.h"
namespace launcher {

namespace {

// Allocated once and never freed, like the handles it holds.
Look& lookRecord = *new Look;

}  // namespace

const Look& look = lookRecord;

Look& writeLook() { return lookRecord; }

void makeLook() {
    Look& made = writeLook();
    made.background = static_cast<HBITMAP>(
        LoadImageW(startup.instance, MAKEINTRESOURCEW(IDB_BACKGROUND), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    made.titleFont = font(64, 600, L"Palatino Linotype");
    made.taglineFont = font(22, 600, L"Palatino Linotype");
    made.bodyFont = font(20, 400, L"Segoe UI");
    made.boldFont = font(22, 600, L"Segoe UI");
    made.smallFont = font(17, 400, L"Segoe UI");
}

}  // namespace launcher
