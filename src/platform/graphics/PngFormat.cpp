// PNG images through libpng's simplified interface, which reports failures
// as return values, so no longjmp crosses our frames.
#include "platform/graphics/PngFormat.h"

#include <png.h>

#include <cstring>
#include <new>

#include "platform/graphics/Strings.h"

namespace kelmora {

// The size test comes first, so a buffer shorter than the eight signature bytes gives false and
// memcmp does not read past its end. True says nothing about the data behind the signature.
bool IsPNG(const std::uint8_t* data, std::size_t size) {
    return size >= sizeof PNGSignature && std::memcmp(data, PNGSignature, sizeof PNGSignature) == 0;
}

namespace {

// Owns a png_image for one read or write. libpng wants the struct zeroed and its version set
// before the first call; the destructor frees libpng's state on every exit from the scope, thrown
// exceptions included.
struct TPngImage {
    png_image Image;
    TPngImage() {
        std::memset(&Image, 0, sizeof Image);
        Image.version = PNG_IMAGE_VERSION;
    }
    ~TPngImage() { png_image_free(&Image); }
};

// Copies libpng's message into the exception text before unwinding destroys the TPngImage that
// holds it.
[[noreturn]] void InvalidPNG(const png_image& image) {
    std::string message = strings::SInvalidPNG;
    if (image.message[0]) message += std::string(" (") + image.message + ")";
    throw EInvalidGraphic(message);
}

} // namespace

void ReadPNG(const std::uint8_t* data, std::size_t size, TBitmap& bitmap) {
    if (!IsPNG(data, size)) throw EInvalidGraphic(strings::SInvalidPNG);
    TPngImage png;
    if (!png_image_begin_read_from_memory(&png.Image, data, size)) InvalidPNG(png.Image);
    const std::uint32_t width = png.Image.width, height = png.Image.height;
    // The product is taken in 64 bits and compared in pixels, four bytes each. With sides up to
    // 32768 the row stride width * 4 is at most 131072, well within png_int_32.
    if (width == 0 || height == 0 || width > MaxPNGSide || height > MaxPNGSide ||
        std::int64_t(width) * height > MaxBitmapBytes / 4)
        throw EOutOfResources(strings::SOutOfResources);
    png.Image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(std::size_t(width) * height * 4);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(strings::SOutOfResources);
    }
    if (!png_image_finish_read(&png.Image, nullptr, pixels.data(), png_int_32(width * 4), nullptr))
        InvalidPNG(png.Image);
    TBitmap decoded(int(width), int(height), TPixelFormat::pf32bit);
    for (std::uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(decoded.ScanLine(int(y)));
        const std::uint8_t* src = pixels.data() + std::size_t(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x, src += 4) {
            // Alpha 127 becomes 0 and 128 becomes 255; the colour bytes stay either way. Bytes 10
            // 20 30 80 (hex, blue first) give 0xFF302010.
            const std::uint32_t alpha = src[3] >= 128 ? 0xFF000000u : 0;
            row[x] = alpha | (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[1]) << 8) | src[0];
        }
    }
    bitmap.Assign(&decoded);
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
            // Back to the byte order red, green, blue, alpha: 0xFF302010 is stored as 30 20 10 FF.
            p[0] = std::uint8_t(px >> 16), p[1] = std::uint8_t(px >> 8), p[2] = std::uint8_t(px),
            p[3] = std::uint8_t(px >> 24);
        }
    TPngImage png;
    png.Image.width = png_uint_32(w);
    png.Image.height = png_uint_32(h);
    png.Image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng just computes the size needed; the second call writes, and the
    // final resize trims out to the count it reports. Row stride 0 means tightly packed rows.
    if (!png_image_write_to_memory(&png.Image, nullptr, &size, 0, rgba.data(), 0, nullptr)) InvalidPNG(png.Image);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png.Image, out.data(), &size, 0, rgba.data(), 0, nullptr)) InvalidPNG(png.Image);
    out.resize(size);
    return out;
}

} // namespace kelmora
