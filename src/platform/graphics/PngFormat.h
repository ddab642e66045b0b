#pragma once
// PNG images through libpng: reading into a device-form bitmap, writing one
// (icons keep their large images as PNG).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace kelmora {

// Largest side a PNG may have; its pixels are bounded by the bitmap limit too.
inline constexpr std::uint32_t MaxPNGSide = 1u << 15;

inline constexpr std::uint8_t PNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
bool IsPNG(const std::uint8_t* data, std::size_t size);

// The width and height a PNG's header chunk states, read without decoding
// anything; false when data does not start with a PNG header.
bool PNGSize(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height);

// Decodes a whole PNG image into bitmap as pf32bit. Pixels with alpha below
// half become transparent (alpha 0), the others opaque; 16-bit images
// without gamma information are taken as sRGB. Damaged data:
// EInvalidGraphic "PNG image is not valid" (with libpng's reason); sizes past
// the bounds (and more than maxPixels pixels): EOutOfResources, before the
// pixels are claimed. bitmap is changed only on success.
void ReadPNG(const std::uint8_t* data, std::size_t size, TBitmap& bitmap, std::int64_t maxPixels = MaxBitmapBytes / 4);

// The same pixels without a bitmap: 0xAARRGGBB, rows top-down, width *
// height of them (set on success), the same errors and bounds.
std::vector<std::uint32_t> ReadPNGPixels(const std::uint8_t* data, std::size_t size, int& width, int& height,
                                         std::int64_t maxPixels = MaxBitmapBytes / 4);

// bitmap as an 8-bit RGBA PNG (transparent pixels alpha 0).
std::vector<std::uint8_t> WritePNG(const TBitmap& bitmap);

} // namespace kelmora
