// BMP file images: reading a device-independent bitmap (from a BMP file or an
// icon entry) and writing the headers of one.
#include "platform/graphics/BmpFormat.h"

#include <algorithm>
#include <new>

#include "platform/core/Strings.h"
#include "platform/graphics/Bitmap.h"

namespace kelmora::bmp {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic(strings::SInvalidBitmap); }
[[noreturn]] void TooLarge() { throw EOutOfResources(strings::SOutOfResources); }

// Negative and oversized requests are turned away before any allocation, and a failed allocation
// ends in the same EOutOfResources, so callers never see std::bad_alloc from here.
TPixelBuffer Claim(std::int64_t bytes) {
    if (bytes < 0 || bytes > MaxBitmapBytes) TooLarge();
    try {
        return ZeroedPixels(std::size_t(bytes));
    } catch (const std::bad_alloc&) {
        TooLarge();
    }
}

// 5- and 6-bit channels widened so that full scale stays full scale.
constexpr std::uint32_t Widen5(std::uint32_t v) { return (v << 3) | (v >> 2); }
// The top bits are repeated at the bottom: 63 gives 252 | 3 = 255, 32 gives 128 | 2 = 130, and 0
// stays 0. The argument must already be cut to its channel width, since a stray higher bit would
// spill into the neighbouring channel.
constexpr std::uint32_t Widen6(std::uint32_t v) { return (v << 2) | (v >> 4); }

// One channel of a bit-field pixel: a run of set bits.
struct TChannel {
    std::uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;
};

// A mask of one contiguous run of bits (or none: 0); false for another.
bool ChannelOf(std::uint32_t mask, TChannel& channel) {
    channel = TChannel{};
    if (mask == 0) return true;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const std::uint64_t run = std::uint64_t(mask) >> shift;
    int bits = 0;
    while ((run >> bits) & 1) ++bits;
    if ((run >> bits) != 0) return false;
    channel = TChannel{mask, shift, bits};
    return true;
}

// The channel's value widened (its bits repeated) or narrowed to 8 bits, so
// that full scale stays full scale; a missing channel is 0.
std::uint32_t Sample(std::uint32_t pixel, const TChannel& c) {
    if (c.Bits == 0) return 0;
    const std::uint32_t v = (pixel & c.Mask) >> c.Shift;
    if (c.Bits >= 8) return (v >> (c.Bits - 8)) & 0xFF;
    std::uint32_t out = 0;
    for (int at = 8 - c.Bits; at > -c.Bits; at -= c.Bits) out |= at >= 0 ? v << at : v >> -at;
    return out & 0xFF;
}

// Run-length encoded rows (RLE8 at 8 bits, RLE4 at 4) into zeroed
// bottom-up rows of stride bytes. Pairs: count > 0, a run of count pixels
// (RLE4: the byte's two nibbles in turn); 0 0 end of line; 0 1 end of
// image; 0 2 dx dy a move; 0 n (n > 2) n pixels as stored, padded to an
// even count of bytes. Pixels past a row's end are dropped, moves past the
// image end it: whatever the counts say, nothing is written outside the rows
// and every step reads at least one byte.
void DecodeRLE(const std::uint8_t* in, std::size_t size, int bpp, std::int64_t width, std::int64_t rows,
               std::int64_t stride, std::uint8_t* out) {
    auto put = [&](std::int64_t x, std::int64_t y, unsigned index) {
        if (x >= width) return;
        std::uint8_t* row = out + y * stride;
        if (bpp == 8) {
            row[x] = std::uint8_t(index);
        } else {
            std::uint8_t& b = row[x >> 1];
            b = (x & 1) ? std::uint8_t((b & 0xF0) | (index & 15)) : std::uint8_t((b & 0x0F) | (index << 4));
        }
    };
    std::size_t at = 0;
    std::int64_t x = 0, y = 0;
    while (y < rows && at + 2 <= size) {
        const unsigned count = in[at], value = in[at + 1];
        at += 2;
        if (count > 0) {
            const std::int64_t n = std::min<std::int64_t>(count, std::max<std::int64_t>(0, width - x));
            for (std::int64_t i = 0; i < n; ++i) put(x + i, y, bpp == 8 ? value : (i & 1) ? value & 15 : value >> 4);
            x += count;
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (at + 2 > size) return;
            x += in[at];
            y += in[at + 1];
            at += 2;
        } else {
            const std::size_t bytes = bpp == 8 ? value : (value + 1) / 2;
            if (at + bytes > size) Invalid();
            for (unsigned i = 0; i < value && x + i < width; ++i)
                put(x + i, y, bpp == 8 ? in[at + i] : (i & 1) ? in[at + i / 2] & 15 : in[at + i / 2] >> 4);
            x += value;
            at += bytes + (bytes & 1);
        }
        x = std::min<std::int64_t>(x, width); // a row's end stays its end
    }
}

} // namespace

// File header (14): "BM", u32 file size, u16 u16 reserved, u32 offset of the rows.
// Info header (40): u32 size 40, i32 width, i32 height (positive: bottom-up),
//   u16 planes 1, u16 bit count, u32 compression (0, or 3 with masks), u32
//   image size, i32 i32 resolution 0, u32 colours used 0 (the full table),
//   u32 colours important 0.
void AppendHeaders(std::vector<std::uint8_t>& out, const TLayout& layout, bool withFileHeader) {
    // Masks are written for 5-6-5 only; 16-bit rows without them are read as 5-5-5.
    const bool masks = layout.BitCount == 16 && layout.Is565;
    const std::size_t at = out.size();
    // The zero fill supplies the header fields that are not written below: the reserved words,
    // resolution and colour counts.
    out.resize(at + std::size_t((withFileHeader ? FileHeaderSize : 0) + InfoHeaderSize + (masks ? BitFieldsSize : 0)),
               0);
    // Taken after the resize, which may move the vector's storage.
    std::uint8_t* p = out.data() + at;
    if (withFileHeader) {
        p[0] = 'B';
        p[1] = 'M';
        PutLE32(p + 2, std::uint32_t(layout.OffBits() + layout.ImageSize()));
        PutLE32(p + 10, std::uint32_t(layout.OffBits()));
        // From here offsets count from the info header, so they are the same with or without a
        // file header.
        p += FileHeaderSize;
    }
    PutLE32(p, std::uint32_t(InfoHeaderSize));
    PutLE32(p + 4, std::uint32_t(layout.Width));
    PutLE32(p + 8, std::uint32_t(layout.Height));
    PutLE16(p + 12, 1);
    PutLE16(p + 14, std::uint16_t(layout.BitCount));
    PutLE32(p + 16, masks ? BiBitFields : BiRGB);
    PutLE32(p + 20, std::uint32_t(layout.ImageSize()));
    if (masks) {
        PutLE32(p + 40, 0xF800);
        PutLE32(p + 44, 0x07E0);
        PutLE32(p + 48, 0x001F);
    }
}

TDIB ReadDIB(const std::uint8_t* data, std::size_t size, std::int64_t pixelOffset, bool iconImage, bool keepAlpha) {
    if (size < std::size_t(InfoHeaderSize)) Invalid();
    const std::int64_t infoSize = GetLE32(data);
    const std::int64_t width = std::int32_t(GetLE32(data + 4));
    std::int64_t height = std::int32_t(GetLE32(data + 8));
    const int bpp = GetLE16(data + 14);
    const std::uint32_t compression = GetLE32(data + 16);
    const std::int64_t colorsUsed = GetLE32(data + 32);
    if (infoSize < InfoHeaderSize || infoSize > std::int64_t(size) || width <= 0 || height == 0) Invalid();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Invalid();
    if (iconImage) {
        if (height < 2) Invalid();
        height /= 2;
    }

    TDIB dib;
    std::int64_t tableStart = infoSize;
    // Bit fields: red, green and blue masks after a 40-byte header (alpha
    // too with BiAlphaBitFields), inside a longer one (alpha from 56 bytes).
    TChannel red, green, blue, alpha;
    const bool bitFields = (compression == BiBitFields || compression == BiAlphaBitFields) && (bpp == 16 || bpp == 32);
    const bool rle = (compression == BiRLE8 && bpp == 8) || (compression == BiRLE4 && bpp == 4);
    if (bitFields) {
        const std::int64_t maskAt = InfoHeaderSize;
        const bool alphaMask = compression == BiAlphaBitFields || infoSize >= InfoHeaderSize + 16;
        const std::int64_t masks = alphaMask ? 16 : BitFieldsSize;
        if (infoSize == InfoHeaderSize) tableStart += masks;
        if (maskAt + masks > std::int64_t(size)) Invalid();
        if (!ChannelOf(GetLE32(data + maskAt), red) || !ChannelOf(GetLE32(data + maskAt + 4), green) ||
            !ChannelOf(GetLE32(data + maskAt + 8), blue) ||
            !ChannelOf(alphaMask ? GetLE32(data + maskAt + 12) : 0, alpha))
            Invalid();
        if ((red.Mask | green.Mask | blue.Mask) == 0) Invalid();
        if (bpp == 16 && ((red.Mask | green.Mask | blue.Mask | alpha.Mask) >> 16) != 0) Invalid();
        dib.Is565 = bpp == 16 && green.Bits == 6;
    } else if (bpp == 16 || bpp == 32) {
        ChannelOf(bpp == 16 ? 0x7C00 : 0xFF0000, red);
        ChannelOf(bpp == 16 ? 0x03E0 : 0xFF00, green);
        ChannelOf(bpp == 16 ? 0x001F : 0xFF, blue);
        if (bpp == 32 && keepAlpha) ChannelOf(0xFF000000u, alpha);
    }
    if (compression != BiRGB && !bitFields && !rle) Invalid();
    if (rle && height < 0) Invalid(); // run-length rows are bottom-up only

    const bool paletted = bpp <= 8;
    std::int64_t tableEntries = 0;
    if (paletted) {
        const std::int64_t maxColors = std::int64_t(1) << bpp;
        if (colorsUsed > maxColors) Invalid();
        tableEntries = colorsUsed == 0 ? maxColors : colorsUsed;
    } else if (colorsUsed <= 256) {
        tableEntries = colorsUsed; // an optional table before true-colour rows
    } else {
        Invalid();
    }
    const std::int64_t rows = height < 0 ? -height : height;
    // width and rows are below 2^31 each, so their products with a small
    // factor fit; the pixel area is bounded before it is claimed.
    if (!paletted && width * rows > MaxBitmapBytes / 4) TooLarge();
    const std::int64_t stride = RowStride(width, bpp);
    if (paletted && stride * rows > MaxBitmapBytes) TooLarge();
    const std::int64_t tableEnd = tableStart + 4 * tableEntries;
    const std::int64_t pixelStart = pixelOffset >= 0 ? pixelOffset : tableEnd;
    if (tableEnd > std::int64_t(size) || pixelStart < tableEnd || pixelStart > std::int64_t(size) ||
        (!rle && pixelStart + stride * rows > std::int64_t(size)))
        Invalid();

    if (paletted) {
        dib.Colors.resize(std::size_t(1) << bpp);
        for (std::int64_t i = 0; i < tableEntries; ++i) {
            const std::uint8_t* e = data + tableStart + 4 * i;
            dib.Colors[std::size_t(i)] = TRGBQuad{e[0], e[1], e[2], 0};
        }
    }
    const bool bottomUp = height > 0;
    const std::uint8_t* rowsAt = data + pixelStart;
    if (rle) {
        dib.Pixels = Claim(stride * rows);
        DecodeRLE(rowsAt, size - std::size_t(pixelStart), bpp, width, rows, stride, dib.Pixels.data());
    } else if (paletted) {
        dib.Pixels = Claim(stride * rows);
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::int64_t stored = bottomUp ? r : rows - 1 - r;
            std::copy_n(rowsAt + r * stride, std::size_t(stride), dib.Pixels.data() + stored * stride);
        }
    } else {
        dib.Pixels = Claim(width * rows * 4);
        // Alpha counts only where some pixel has any: writers that leave the
        // channel 0 mean an opaque image.
        bool hasAlpha = false;
        if (alpha.Mask != 0)
            for (std::int64_t r = 0; r < rows && !hasAlpha; ++r)
                for (std::int64_t x = 0; x < width && !hasAlpha; ++x) {
                    const std::uint8_t* s = rowsAt + r * stride + x * (bpp / 8);
                    const std::uint32_t v = bpp == 16 ? GetLE16(s) : GetLE32(s);
                    hasAlpha = (v & alpha.Mask) != 0;
                }
        dib.HasAlpha = hasAlpha;
        // From a file, alpha below half is transparent and the rest opaque;
        // an icon's image keeps its alpha for the icon to decide.
        const bool thresholds = !keepAlpha;
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::int64_t y = bottomUp ? rows - 1 - r : r;
            auto* dst = reinterpret_cast<std::uint32_t*>(dib.Pixels.data() + y * width * 4);
            const std::uint8_t* src = rowsAt + r * stride;
            for (std::int64_t x = 0; x < width; ++x) {
                std::uint32_t px;
                if (bpp == 24) {
                    const std::uint8_t* s = src + x * 3;
                    px = 0xFF000000u | (std::uint32_t(s[2]) << 16) | (std::uint32_t(s[1]) << 8) | s[0];
                } else {
                    const std::uint32_t v = bpp == 16 ? GetLE16(src + 2 * x) : GetLE32(src + 4 * x);
                    std::uint32_t a = hasAlpha ? Sample(v, alpha) : 0xFF;
                    if (thresholds) a = a >= 128 ? 0xFF : 0;
                    std::uint32_t r = Sample(v, red), g = Sample(v, green), b = Sample(v, blue);
                    if (bpp == 16) {
                        // Kept as 5-5-5 or 5-6-5: other masks' values become that form's own.
                        r = Widen5(r >> 3), b = Widen5(b >> 3);
                        g = dib.Is565 ? Widen6(g >> 2) : Widen5(g >> 3);
                    }
                    px = (a << 24) | (r << 16) | (g << 8) | b;
                }
                dst[x] = px;
            }
        }
    }
    dib.Width = int(width);
    dib.Height = int(rows);
    dib.BitCount = bpp;
    dib.End = rle ? size : std::size_t(pixelStart + stride * rows);
    return dib;
}

TDIB ReadFile(TStream& Stream) {
    const std::int64_t start = Stream.GetPosition();
    const std::int64_t available = Stream.GetSize() - start;
    std::uint8_t head[FileHeaderSize + InfoHeaderSize];
    if (available < std::int64_t(sizeof head) || Stream.Read(head, sizeof head) != sizeof head) Invalid();
    if (head[0] != 'B' || head[1] != 'M') Invalid();
    const std::int64_t offBits = GetLE32(head + 10);
    const std::uint8_t* info = head + FileHeaderSize;
    const std::int64_t width = std::int32_t(GetLE32(info + 4));
    const std::int64_t height = std::int32_t(GetLE32(info + 8));
    const int bpp = GetLE16(info + 14);
    if (width <= 0 || height == 0 || bpp == 0 || bpp > 32) Invalid();
    const std::int64_t rows = height < 0 ? -height : height;
    // Bounded before anything is claimed (or multiplied): the rows by the
    // pixel limit, the headers and table in front of them by what a BMP holds.
    const std::int64_t stride = RowStride(width, bpp);
    if (rows > MaxBitmapBytes / stride) TooLarge();
    const std::int64_t pixelBytes = stride * rows;
    if (offBits < FileHeaderSize + InfoHeaderSize || offBits > (std::int64_t(1) << 20)) Invalid();
    // Run-length rows take what the header's image size says, or the rest.
    const std::uint32_t compression = GetLE32(info + 16);
    const std::int64_t imageSize = GetLE32(info + 20);
    const bool rle = (compression == BiRLE8 && bpp == 8) || (compression == BiRLE4 && bpp == 4);
    std::int64_t needed = offBits + pixelBytes;
    if (rle) needed = imageSize > 0 && offBits + imageSize <= available ? offBits + imageSize : available;
    if (needed > available || needed < offBits) Invalid();
    TPixelBuffer bytes = Claim(needed - FileHeaderSize);
    std::copy_n(info, InfoHeaderSize, bytes.data());
    const std::size_t rest = bytes.size() - std::size_t(InfoHeaderSize);
    if (Stream.Read(bytes.data() + InfoHeaderSize, rest) != rest) Invalid();
    return ReadDIB(bytes.data(), bytes.size(), offBits - FileHeaderSize, false, false);
}

} // namespace kelmora::bmp
