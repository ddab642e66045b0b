// PNG images through libpng's simplified interface, which reports failures
// as return values, so no longjmp crosses our frames.
#include "platform/graphics/PngFormat.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/core/Strings.h"

namespace kelmora {

// The length test comes first, so a buffer shorter than eight bytes, or an empty one, is refused
// before memcmp reads it.
bool IsPNG(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof PNGSignature && std::memcmp(data, PNGSignature, sizeof PNGSignature) == 0;
}

namespace {

// Ties libpng's read state to scope: a throw in DecodePNG after the begin call, from the size
// limits, rowsFor or InvalidPNG, unwinds through the destructor, which frees it.
struct TPngImage {
    png_image Image;
    TPngImage() {
        // libpng wants the structure zeroed and the version set before its first use; the null
        // state pointer also leaves the destructor nothing to free when no read was begun.
        std::memset(&Image, 0, sizeof Image);
        Image.version = PNG_IMAGE_VERSION;
    }
    ~TPngImage() { png_image_free(&Image); }
};

// The text is copied into a string before the throw, since the image that holds the message is
// destroyed as the stack unwinds.
[[noreturn]] void InvalidPNG(const png_image& image) {
    std::string message = strings::SInvalidPNG;
    if (image.message[0]) message += std::string(" (") + image.message + ")";
    throw EInvalidGraphic(message);
}

} // namespace

bool PNGSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    // The signature, then the header chunk: u32 length 13, "IHDR", u32 width, u32 height (big-endian).
    if (size < 24 || !IsPNG(data, size) || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    // Widening each byte before the shift keeps a top byte of 128 or more out of the sign bit of
    // int; the bytes 0, 0, 1, 0 give 256.
    auto be32 = [](const std::uint8_t* p) {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    width = be32(data + 16);
    height = be32(data + 20);
    return true;
}

namespace {

// Decodes data into the rows rowsFor(width, height) returns (top-down, 4
// bytes a pixel, stride bytes apart), alpha made 255 or 0 as ReadPNG says.
template <class TRowsFor>
void DecodePNG(const std::uint8_t* data, std::size_t size, std::int64_t maxPixels, TRowsFor&& rowsFor) {
    if (!IsPNG(data, size)) throw EInvalidGraphic(strings::SInvalidPNG);
    TPngImage png;
    if (!png_image_begin_read_from_memory(&png.Image, data, size)) InvalidPNG(png.Image);
    const std::uint32_t width = png.Image.width, height = png.Image.height;
    // A side of at most 32768 also makes the later casts to int exact. Because of min(), a caller
    // can tighten the pixel bound with maxPixels but not raise it; the 4 is the bytes per pixel.
    if (width == 0 || height == 0 || width > MaxPNGSide || height > MaxPNGSide ||
        std::int64_t(width) * height > std::min(maxPixels, MaxBitmapBytes / 4))
        throw EOutOfResources(strings::SOutOfResources);
    // On a little-endian machine these four bytes read as one 0xAARRGGBB word, which the alpha
    // loop below relies on.
    png.Image.format = PNG_FORMAT_BGRA;
    // 16-bit samples without a gAMA or sRGB chunk are sRGB, as 8-bit ones are
    // (libpng would take them for linear light and brighten them).
    png.Image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::ptrdiff_t stride = 0;
    std::uint8_t* rows = rowsFor(width, height, stride);
    // libpng counts the stride in components, which are one byte each in this format, so the byte
    // stride passes unchanged.
    if (!png_image_finish_read(&png.Image, nullptr, rows, png_int_32(stride), nullptr)) InvalidPNG(png.Image);
    for (std::uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(rows + std::ptrdiff_t(y) * stride);
        // The colour bits stay either way: 0x80123456 becomes 0xFF123456 and 0x7F123456 becomes
        // 0x00123456.
        for (std::uint32_t x = 0; x < width; ++x)
            row[x] = (row[x] >> 24) >= 128 ? row[x] | 0xFF000000u : row[x] & 0x00FFFFFFu;
    }
}

} // namespace

// Decodes into a bitmap of its own and assigns it last, so a throw during decoding leaves the
// caller's bitmap as it was.
void ReadPNG(const std::uint8_t* data, std::size_t size, TBitmap& bitmap, std::int64_t maxPixels) {
    std::unique_ptr<TBitmap> decoded;
    DecodePNG(data, size, maxPixels, [&](std::uint32_t width, std::uint32_t height, std::ptrdiff_t& stride) {
        try {
            decoded = std::make_unique<TBitmap>(int(width), int(height), TPixelFormat::pf32bit);
        } catch (const std::bad_alloc&) {
            throw EOutOfResources(strings::SOutOfResources);
        }
        // Device rows are top-down and 4 bytes a pixel (B, G, R, A in memory):
        // libpng writes them in place.
        std::uint8_t* rows = decoded->ScanLine(0);
        // The distance between two rows follows whatever row spacing the bitmap uses; a picture
        // one row high has no row 1 to measure.
        stride = height > 1 ? decoded->ScanLine(1) - rows : std::ptrdiff_t(width) * 4;
        return rows;
    });
    bitmap.Assign(decoded.get());
}

std::vector<std::uint32_t> ReadPNGPixels(const std::uint8_t* data, std::size_t size, int& width, int& height,
                                         std::int64_t maxPixels) {
    std::vector<std::uint32_t> pixels;
    DecodePNG(data, size, maxPixels, [&](std::uint32_t w, std::uint32_t h, std::ptrdiff_t& stride) {
        try {
            pixels.resize(std::size_t(w) * std::size_t(h));
        } catch (const std::bad_alloc&) {
            throw EOutOfResources(strings::SOutOfResources);
        }
        width = int(w);
        height = int(h);
        stride = std::ptrdiff_t(w) * 4;
        return reinterpret_cast<std::uint8_t*>(pixels.data());
    });
    return pixels;
}

std::vector<std::uint8_t> WritePNG(const TBitmap& bitmap) {
    if (bitmap.GetEmpty()) throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<std::uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            std::uint32_t px;
            if (bitmap.IsPaletted()) {
                px = OpaquePixel(bitmap.GetPixelColor(x, y));
            } else {
                px = reinterpret_cast<const std::uint32_t*>(bitmap.ScanLine(y))[x];
            }
            // A pixel of 0x80112233 is stored as the bytes 11 22 33 80, the red-first order that
            // PNG_FORMAT_RGBA names.
            p[0] = std::uint8_t(px >> 16), p[1] = std::uint8_t(px >> 8), p[2] = std::uint8_t(px),
            p[3] = std::uint8_t(px >> 24);
        }
    TPngImage png;
    png.Image.width = png_uint_32(w);
    png.Image.height = png_uint_32(h);
    png.Image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer, libpng only reports the byte count in size; the row stride of 0 means rows
    // packed without gaps, as rgba is filled.
    if (!png_image_write_to_memory(&png.Image, nullptr, &size, 0, rgba.data(), 0, nullptr)) InvalidPNG(png.Image);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png.Image, out.data(), &size, 0, rgba.data(), 0, nullptr)) InvalidPNG(png.Image);
    out.resize(size);
    return out;
}

} // namespace kelmora
