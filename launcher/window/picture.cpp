/*
 * Converts encoded images and GDI bitmaps to plain pixel arrays, resizes those, and makes bitmaps
 * of them again. decodePicture and pictureOf produce a Picture with the top byte of each pixel
 * cleared, resized turns one into another, and bitmapOf gives the result back to GDI. Failure is
 * an empty Picture or a null handle, and resized and bitmapOf refuse an empty input, so a chain of
 * calls can be checked once at its end. Resizing handles the two axes separately, with weights
 * from taps for each.
 */
#include "launcher/window/picture.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <cmath>

#include "launcher/core/handles.h"

namespace launcher {

namespace {

// Spelled out rather than taken from an import library, which need not hold them.
const CLSID imagingFactoryClass = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
const IID imagingFactoryInterface = {
    0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
const GUID format32bppBgr = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0e}};

// For each destination index along one axis: the source indexes it reads and
// their weights (summing to 1).
struct Tap {
    // `weights[k]` belongs to source index `first + k`.
    int first = 0;
    std::vector<float> weights;
};

// Both sizes must be positive, which resized checks. Shrinking 4 to 2 gives ratio and radius 2;
// index 0 has its centre at 0.5 and reads pixels 0 to 2 with 0.75, 0.75 and 0.25, which become
// 3/7, 3/7 and 1/7. Enlarging 2 to 4 keeps the radius at 1; index 1 has its centre at 0.25 and
// blends 0.75 of pixel 0 with 0.25 of pixel 1.
std::vector<Tap> taps(int from, int to) {
    std::vector<Tap> result(static_cast<std::size_t>(to));
    const double ratio = static_cast<double>(from) / to;
    const double radius = std::max(1.0, ratio);
    for (int i = 0; i < to; ++i) {
        // The half pixels line up the outer edges of both pictures; without them the result would
        // shift.
        const double centre = (i + 0.5) * ratio - 0.5;
        // The + 1 here and the - 1 below leave out pixels exactly one radius away, whose weight
        // would be 0.
        const int first = std::max(0, static_cast<int>(std::floor(centre - radius)) + 1);
        const int last = std::min(from - 1, static_cast<int>(std::ceil(centre + radius)) - 1);
        Tap& tap = result[static_cast<std::size_t>(i)];
        tap.first = first;
        double sum = 0.0;
        for (int j = first; j <= last; ++j) {
            const double w = std::max(0.0, 1.0 - std::fabs(j - centre) / radius);
            tap.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        if (tap.weights.empty() || sum <= 0.0) {
            // Past an edge: the nearest pixel.
            tap.first = std::min(from - 1, std::max(0, static_cast<int>(std::lround(centre))));
            tap.weights.assign(1, 1.0f);
            continue;
        }
        // Near a border part of the tent is cut off; without this division the edges would come
        // out darker.
        for (float& w : tap.weights) w = static_cast<float>(w / sum);
    }
    return result;
}

// Rounds to nearest and clamps before shifting, so that a sum slightly above 255 cannot spill into
// the next channel: 127.6 becomes 128, 255.6 stays 255.
std::uint32_t channel(float v, int shift) {
    const int c = static_cast<int>(v + 0.5f);
    return static_cast<std::uint32_t>(std::min(255, std::max(0, c))) << shift;
}

}  // namespace

Picture resized(const Picture& source, int width, int height) {
    Picture out;
    // The pixel count must match the size, since the loops below index by width and height alone.
    if (source.width <= 0 || source.height <= 0 || width <= 0 || height <= 0 ||
        source.pixels.size() != static_cast<std::size_t>(source.width) * source.height)
        return out;
    const std::vector<Tap> across = taps(source.width, width);
    const std::vector<Tap> down = taps(source.height, height);
    // Across first, into three float planes of width x source height.
    const std::size_t plane = static_cast<std::size_t>(width) * source.height;
    // Red, green and blue planes follow one another, unrounded, so rounding happens just once, in
    // channel. With width 3 and source height 2 a plane is 6 long, and pixel (1, 1) is at 4, 10
    // and 16.
    std::vector<float> wide(plane * 3);
    for (int y = 0; y < source.height; ++y) {
        const std::uint32_t* row = source.pixels.data() + static_cast<std::size_t>(y) * source.width;
        for (int x = 0; x < width; ++x) {
            const Tap& tap = across[static_cast<std::size_t>(x)];
            float r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const std::uint32_t p = row[tap.first + static_cast<int>(k)];
                const float w = tap.weights[k];
                r += w * ((p >> 16) & 0xFF);
                g += w * ((p >> 8) & 0xFF);
                b += w * (p & 0xFF);
            }
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            wide[i] = r;
            wide[plane + i] = g;
            wide[2 * plane + i] = b;
        }
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        // Now the tap picks rows: each step of `k` moves one full `width` further in a plane.
        const Tap& tap = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            float r = 0, g = 0, b = 0;
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const std::size_t i = static_cast<std::size_t>(tap.first + static_cast<int>(k)) * width + x;
                const float w = tap.weights[k];
                r += w * wide[i];
                g += w * wide[plane + i];
                b += w * wide[2 * plane + i];
            }
            out.pixels[static_cast<std::size_t>(y) * width + x] =
                channel(r, 16) | channel(g, 8) | channel(b, 0);
        }
    }
    return out;
}

Picture pictureOf(HBITMAP bitmap) {
    Picture out;
    BITMAP info = {};
    if (!bitmap || GetObjectW(bitmap, sizeof info, &info) != sizeof info || info.bmWidth <= 0 ||
        info.bmHeight == 0)
        return out;
    const int width = info.bmWidth, height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = width;
    // A negative height asks for rows from the top, the order Picture keeps.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so this is exactly the size GetDIBits fills.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    HDC screen = GetDC(nullptr);
    // The bitmap must not be selected into a device context during this call.
    const int rows =
        GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != height) return out;
    for (std::uint32_t& p : pixels) p &= 0x00FFFFFF;
    out.width = width;
    out.height = height;
    out.pixels = std::move(pixels);
    return out;
}

HBITMAP bitmapOf(const Picture& picture) {
    // A count that differs from the size would make the copy below overrun the bitmap or leave
    // part of it unfilled.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height)
        return nullptr;
    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = picture.width;
    format.bmiHeader.biHeight = -picture.height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // `bits` points to memory that belongs to the bitmap and goes away with it.
    HBITMAP bitmap = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    std::copy(picture.pixels.begin(), picture.pixels.end(), static_cast<std::uint32_t*>(bits));
    return bitmap;
}

Picture decodePicture(const void* data, std::size_t size) {
    Picture out;
    // The stream takes its length as a 32-bit DWORD; a larger size would be cut short by the cast.
    if (!data || size == 0 || size > 0xFFFFFFFFu) return out;
    ComRef<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(imagingFactoryClass, nullptr, CLSCTX_INPROC_SERVER, imagingFactoryInterface,
                                factory.putVoid())))
        return out;
    // The stream reads the caller's bytes in place, so `data` must stay valid until this function
    // returns, but no longer.
    ComRef<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)),
                                            static_cast<DWORD>(size))))
        return out;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    ComRef<IWICFormatConverter> converter;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) ||
        FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), format32bppBgr, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return out;
    UINT width = 0, height = 0;
    // The limit also keeps the UINT products below from overflowing: 16384 x 16384 x 4 is 2^30.
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 ||
        height > 16384)
        return out;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    // Decoding is done on demand, so damaged image data may fail only here; `out` is still empty
    // then.
    if (FAILED(converter->CopyPixels(nullptr, width * 4, width * height * 4,
                                     reinterpret_cast<BYTE*>(pixels.data()))))
        return out;
    for (std::uint32_t& p : pixels) p &= 0x00FFFFFF;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels = std::move(pixels);
    return out;
}

}  // namespace launcher
