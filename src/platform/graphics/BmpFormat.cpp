// BMP file images: reading a device-independent bitmap (from a BMP file or an
// icon entry) and writing the headers of one.
#include "platform/graphics/BmpFormat.h"

#include <algorithm>
#include <new>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Strings.h"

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

// data starts at the info header, and a pixelOffset counts from there too; a negative one means
// the rows directly follow the colour table. The header is checked in full and the sizes are
// bounded before pixels are claimed, so the copy loops below need no range checks.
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
    // An icon entry's height counts the colour image and the mask under it, so 64 stands for a
    // 32-row picture. A top-down (negative) height is refused here.
    if (iconImage) {
        if (height < 2) Invalid();
        height /= 2;
    }

    TDIB dib;
    std::int64_t tableStart = infoSize;
    if (compression == BiBitFields && (bpp == 16 || bpp == 32)) {
        // The masks close a 40-byte header; longer headers hold them inside.
        const std::int64_t maskAt = InfoHeaderSize;
        // With a 40-byte header the table moves to 52; a longer header already counts the masks in
        // infoSize.
        if (infoSize == InfoHeaderSize) tableStart += BitFieldsSize;
        if (maskAt + BitFieldsSize > std::int64_t(size)) Invalid();
        const std::uint32_t r = GetLE32(data + maskAt), g = GetLE32(data + maskAt + 4), b = GetLE32(data + maskAt + 8);
        if (bpp == 16 && r == 0xF800 && g == 0x07E0 && b == 0x001F)
            dib.Is565 = true;
        else if (!(bpp == 16 && r == 0x7C00 && g == 0x03E0 && b == 0x001F) &&
                 !(bpp == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF))
            Invalid();
    } else if (compression != BiRGB) {
        Invalid();
    }

    const bool paletted = bpp <= 8;
    std::int64_t tableEntries = 0;
    if (paletted) {
        const std::int64_t maxColors = std::int64_t(1) << bpp;
        // colorsUsed comes from the input; a larger value would overrun the table, which is sized
        // by bit count.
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
    // A 4-bit image with a full table and a 40-byte header has tableEnd = 40 + 4 * 16 = 104. Rows
    // may start later than that but not inside the table, and the last row must end within size.
    const std::int64_t tableEnd = tableStart + 4 * tableEntries;
    const std::int64_t pixelStart = pixelOffset >= 0 ? pixelOffset : tableEnd;
    if (tableEnd > std::int64_t(size) || pixelStart < tableEnd || pixelStart + stride * rows > std::int64_t(size))
        Invalid();

    if (paletted) {
        // Sized to 2^bpp even when fewer colours are stored, so every index a pixel can hold has
        // an entry; the ones not supplied stay black.
        dib.Colors.resize(std::size_t(1) << bpp);
        for (std::int64_t i = 0; i < tableEntries; ++i) {
            const std::uint8_t* e = data + tableStart + 4 * i;
            dib.Colors[std::size_t(i)] = TRGBQuad{e[0], e[1], e[2], 0};
        }
    }
    const bool bottomUp = height > 0;
    const std::uint8_t* rowsAt = data + pixelStart;
    if (paletted) {
        dib.Pixels = Claim(stride * rows);
        for (std::int64_t r = 0; r < rows; ++r) {
            // Paletted pixels are kept bottom-up. In a top-down image of 3 rows, row 0 therefore
            // goes to stored row 2.
            const std::int64_t stored = bottomUp ? r : rows - 1 - r;
            std::copy_n(rowsAt + r * stride, std::size_t(stride), dib.Pixels.data() + stored * stride);
        }
    } else {
        dib.Pixels = Claim(width * rows * 4);
        // One non-zero fourth byte is enough to treat that byte as alpha. If all are zero the byte
        // is taken as unused and the pixels become opaque, as the picture would otherwise be
        // wholly transparent. Rows of 32 bits have no padding, so steps of 4 meet only pixels.
        bool alpha = false;
        if (bpp == 32)
            for (std::int64_t i = 0; i < rows * stride && !alpha; i += 4) alpha = rowsAt[i + 3] != 0;
        dib.HasAlpha = alpha;
        for (std::int64_t r = 0; r < rows; ++r) {
            // The device form is top-down, so here it is the bottom-up image that gets flipped.
            const std::int64_t y = bottomUp ? rows - 1 - r : r;
            auto* dst = reinterpret_cast<std::uint32_t*>(dib.Pixels.data() + y * width * 4);
            const std::uint8_t* src = rowsAt + r * stride;
            for (std::int64_t x = 0; x < width; ++x) {
                std::uint32_t px;
                if (bpp == 16) {
                    const std::uint32_t v = GetLE16(src + 2 * x);
                    // For 5-6-5, 0xF800 has red 31 and the rest 0, which gives 0xFFFF0000 once the
                    // alpha is added. The top bit of a 5-5-5 pixel is masked off.
                    px = dib.Is565 ? (Widen5(v >> 11) << 16) | (Widen6((v >> 5) & 63) << 8) | Widen5(v & 31)
                                   : (Widen5((v >> 10) & 31) << 16) | (Widen5((v >> 5) & 31) << 8) | Widen5(v & 31);
                    px |= 0xFF000000u;
                } else {
                    const std::uint8_t* s = src + x * (bpp / 8);
                    // Without keepAlpha the pixels are opaque, though HasAlpha still reports what
                    // was found.
                    const std::uint32_t a = bpp == 32 && keepAlpha && alpha ? s[3] : 0xFF;
                    px = (a << 24) | (std::uint32_t(s[2]) << 16) | (std::uint32_t(s[1]) << 8) | s[0];
                }
                dst[x] = px;
            }
        }
    }
    dib.Width = int(width);
    dib.Height = int(rows);
    dib.BitCount = bpp;
    // Counted from data, so a caller can find what follows the rows.
    dib.End = std::size_t(pixelStart + stride * rows);
    return dib;
}

// Reads from the stream's current position and, on success, consumes exactly the headers, table
// and rows. Only what is needed to size the buffer is checked here; ReadDIB does the full
// validation, including odd bit counts such as 5.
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
    // Dividing avoids a product of two unchecked sizes from the file.
    if (rows > MaxBitmapBytes / stride) TooLarge();
    const std::int64_t pixelBytes = stride * rows;
    if (offBits < FileHeaderSize + InfoHeaderSize || offBits > (std::int64_t(1) << 20)) Invalid();
    const std::int64_t needed = offBits + pixelBytes;
    if (needed > available) Invalid();
    // The buffer leaves out the 14-byte file header, so it begins with the info header as ReadDIB
    // expects. The 40 bytes already read are copied in and the rest is read behind them.
    TPixelBuffer bytes = Claim(needed - FileHeaderSize);
    std::copy_n(info, InfoHeaderSize, bytes.data());
    const std::size_t rest = bytes.size() - std::size_t(InfoHeaderSize);
    if (Stream.Read(bytes.data() + InfoHeaderSize, rest) != rest) Invalid();
    // The offset is rebased to the info header: 1078 in an 8-bit file with 256 colours becomes
    // 1064 = 40 + 1024.
    return ReadDIB(bytes.data(), bytes.size(), offBits - FileHeaderSize, false, false);
}

} // namespace kelmora::bmp
