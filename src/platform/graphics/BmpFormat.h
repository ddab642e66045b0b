#pragma once
// BMP file images and the device-independent bitmaps inside them (a BMP
// file, an icon's entries): one reader and one header writer for all.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "platform/graphics/PixelBuffer.h"

#include "platform/core/ByteOrder.h"
#include "platform/core/Streams.h"

namespace kelmora {
struct TRGBQuad;
}

namespace kelmora::bmp {

inline constexpr std::int64_t FileHeaderSize = 14;
inline constexpr std::int64_t InfoHeaderSize = 40;
// Red, green and blue masks after the info header of a 5-6-5 image.
inline constexpr std::int64_t BitFieldsSize = 12;
inline constexpr std::uint32_t BiRGB = 0;
inline constexpr std::uint32_t BiRLE8 = 1;
inline constexpr std::uint32_t BiRLE4 = 2;
inline constexpr std::uint32_t BiBitFields = 3;
inline constexpr std::uint32_t BiAlphaBitFields = 6;

// Row stride of the device-independent layout: rows padded to 4 bytes.
constexpr std::int64_t RowStride(std::int64_t width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// What a header writer needs to know of an image.
struct TLayout {
    std::int32_t Width = 0;
    std::int32_t Height = 0; // positive: rows bottom-up
    int BitCount = 8;        // 1, 4, 8, 16, 24 or 32
    bool Is565 = false;      // 16 bits as 5-6-5 (bit fields), else 5-5-5
    std::int64_t Stride() const { return RowStride(Width, BitCount); }
    std::int64_t ImageSize() const { return Stride() * Height; }
    std::int64_t TableEntries() const { return BitCount <= 8 ? std::int64_t(1) << BitCount : 0; }
    // Where the rows start after a file header.
    std::int64_t OffBits() const {
        return FileHeaderSize + InfoHeaderSize + (Is565 ? BitFieldsSize : 0) + 4 * TableEntries();
    }
};

// Appends the 14-byte file header (when withFileHeader), the 40-byte info
// header and, for a 5-6-5 image, its three masks. The colour table and the
// rows are the caller's.
void AppendHeaders(std::vector<std::uint8_t>& out, const TLayout& layout, bool withFileHeader);

// A device-independent bitmap as read.
struct TDIB {
    int Width = 0;
    int Height = 0;
    int BitCount = 0;             // as stored: 1, 4, 8, 16, 24 or 32
    bool Is565 = false;           // 16 bits with 5-6-5 masks
    std::vector<TRGBQuad> Colors; // paletted: 2^BitCount entries, missing ones black
    // Paletted: the rows bottom-up, each RowStride bytes; else 0xAARRGGBB
    // pixels top-down, alpha 255 unless the image has alpha: an alpha mask
    // (bit fields), or with keepAlpha the fourth byte of 32 bits. Without
    // keepAlpha alpha is 0 or 255 (below half: 0).
    TPixelBuffer Pixels;
    bool HasAlpha = false; // an alpha channel that is not 0 throughout
    std::size_t End = 0;   // offset just past the pixel rows in the input
};

// Reads the DIB whose info header starts at data[0]: uncompressed, bit
// fields of any masks at 16 and 32 bits (16 bits kept as 5-6-5 when green
// has 6 bits, else 5-5-5), or run-length encoded at 4 and 8
// bits (those rows run to the end of data). pixelOffset: where the
// rows start, relative to data; -1: right after the colour table. Icon
// images store twice their height in the header (the AND mask follows the
// rows): iconImage halves it. Anything malformed, cut short or larger than
// the pixel bound: EInvalidGraphic "Bitmap image is not valid" or
// EOutOfResources, before the pixel area is claimed.
TDIB ReadDIB(const std::uint8_t* data, std::size_t size, std::int64_t pixelOffset, bool iconImage, bool keepAlpha);

// A whole BMP file image from Stream's position; leaves the position just
// after the rows.
TDIB ReadFile(TStream& Stream);

using kelmora::GetLE16;
using kelmora::GetLE32;
using kelmora::PutLE16;
using kelmora::PutLE32;

} // namespace kelmora::bmp
