// Reading and writing BMP file images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "GraphicsTestSupport.h"
#include "platform/graphics/Bitmap.h"

namespace kelmora {
namespace {

// A BMP file image described field by field; Build fills in the derived
// sizes so a case only states what it changes.
struct BmpRecipe {
    std::string Signature = "BM";
    std::uint32_t InfoSize = 40;
    std::int32_t Width = 3;
    // A negative value means the rows are stored from the top down; a positive one, from the
    // bottom up.
    std::int32_t Height = 2;
    std::uint16_t Bpp = 8;
    std::uint32_t Compression = 0;
    // Zero stands for the full table of the depth, 256 entries at 8 bits.
    std::uint32_t ClrUsed = 0;
    std::vector<TRGBQuad> Colors;     // table entries written (paletted: ClrUsed or 2^bpp, padded)
    std::vector<std::uint8_t> Pixels; // pixel rows as stored; empty: zeros
    std::vector<std::uint32_t> Masks; // bit fields: inside a longer header, else after it
    std::int64_t OffBitsAdjust = 0;   // gap (or overlap) before the pixels
    std::size_t CutAtEnd = 0;         // bytes missing at the end
};

// Low byte first, as BMP files store numbers, whatever the machine's own order: 0x01020304 becomes
// 04 03 02 01.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
// The inverse of Put32. It does not check the length, so the caller makes sure that at + 3 is
// inside. The casts come before the shifts so that a high top byte does not shift into a sign bit.
std::uint32_t Get32(const std::vector<std::uint8_t>& v, std::size_t at) {
    return std::uint32_t(v[at]) | (std::uint32_t(v[at + 1]) << 8) | (std::uint32_t(v[at + 2]) << 16) |
           (std::uint32_t(v[at + 3]) << 24);
}

// Lays out a 14-byte file header, the info header, the masks, the colour table, a gap and the
// pixels, in this order. Nothing is checked, so a recipe that contradicts itself gives a malformed
// image, which the failure cases rely on.
std::vector<std::uint8_t> Build(const BmpRecipe& r) {
    // Depths above 8 bits get no table, even if ClrUsed is set. At 8 bits a ClrUsed of 2 writes 2
    // entries, and 0 writes 256.
    const std::size_t entries = r.Bpp <= 8 ? (r.ClrUsed ? r.ClrUsed : (1u << r.Bpp)) : 0;
    // Rounds the row up to whole groups of 32 bits: width 3 at 8 bits is 24 bits, (24 + 31) / 32 =
    // 1, so 4 bytes. The 64-bit type holds the product for the largest widths.
    const std::int64_t stride = ((std::int64_t(r.Width) * r.Bpp + 31) / 32) * 4;
    // Widened before the sign is turned, because the smallest 32-bit number has no positive
    // counterpart in 32 bits.
    const std::int64_t rows = r.Height < 0 ? -std::int64_t(r.Height) : r.Height;
    // The product is worked out only when no pixels are given, so the huge cases, which give one
    // byte, neither allocate their rows nor overflow here.
    const std::int64_t pixelBytes =
        r.Pixels.empty() ? std::max<std::int64_t>(0, stride * rows) : std::int64_t(r.Pixels.size());
    // Masks take room of their own only after a 40-byte header; in a longer one they are part of
    // the header and already counted in InfoSize.
    const std::int64_t maskBytes = r.InfoSize == 40 ? 4 * std::int64_t(r.Masks.size()) : 0;
    const std::int64_t offBits =
        14 + std::int64_t(r.InfoSize) + maskBytes + 4 * std::int64_t(entries) + r.OffBitsAdjust;
    std::vector<std::uint8_t> v;
    v.insert(v.end(), r.Signature.begin(), r.Signature.end());
    // This size is written before CutAtEnd is applied, so a shortened image still claims its full
    // length.
    Put32(v, std::uint32_t(offBits + pixelBytes));
    Put32(v, 0);
    Put32(v, std::uint32_t(offBits));
    Put32(v, r.InfoSize);
    Put32(v, std::uint32_t(r.Width));
    Put32(v, std::uint32_t(r.Height));
    Put16(v, 1);
    Put16(v, r.Bpp);
    Put32(v, r.Compression);
    Put32(v, std::uint32_t(pixelBytes));
    Put32(v, 0);
    Put32(v, 0);
    Put32(v, r.ClrUsed);
    Put32(v, 0);
    // These start at byte 54, right after the first 40 header bytes. That is also where the longer
    // headers keep their masks, so one loop serves both layouts.
    for (std::uint32_t m : r.Masks) Put32(v, m);
    // Fills the rest of a longer header with a byte that is not zero: for 124 without masks, 84
    // bytes. The upper bound keeps the case with an absurd header size from asking for gigabytes.
    if (r.InfoSize > 40 && r.InfoSize < 1024) v.resize(14 + r.InfoSize, 0xEE);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries the recipe does not name are written as black.
        const TRGBQuad q = i < r.Colors.size() ? r.Colors[i] : TRGBQuad{};
        v.insert(v.end(), {q.Blue, q.Green, q.Red, 0});
    }
    // The filler is not zero, so a reader that takes the pixels straight after the table, and not
    // from the stored offset, gets index 221 and fails.
    if (r.OffBitsAdjust > 0) v.resize(v.size() + std::size_t(r.OffBitsAdjust), 0xDD);
    // Cuts the end of the table off, so the pixels begin where its last entries would be: -8
    // removes two entries.
    if (r.OffBitsAdjust < 0) v.resize(v.size() - std::size_t(-r.OffBitsAdjust));
    if (r.Pixels.empty())
        v.resize(v.size() + std::size_t(pixelBytes), 0);
    else
        v.insert(v.end(), r.Pixels.begin(), r.Pixels.end());
    // Cutting more than there is leaves an empty image instead of wrapping the unsigned size.
    v.resize(v.size() - std::min(r.CutAtEnd, v.size()));
    return v;
}

std::vector<std::uint8_t> Saved(TBitmap& b) {
    TMemoryStream s;
    b.SaveToStream(s);
    return s.Bytes();
}

// Takes red, green, blue, while the struct is filled blue first, as the file stores it.
TRGBQuad Q(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }

// Every pixel of a width that leaves padding in each row; paletted bitmaps get
// a table of their own.
class BmpRoundTrip : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(BmpRoundTrip, SaveThenLoadGivesTheSameBitmapAndBytes) {
    // Five pixels need padding at most depths: at 24 bits, 15 bytes become 16; at 1 bit, 5 bits
    // become 4 bytes.
    TBitmap b(5, 3, GetParam());
    if (b.BitsPerPixel() <= 8) {
        std::vector<TRGBQuad> table;
        // Green differs in every entry, so no two entries are equal and setting a pixel to a table
        // colour can match one index exactly.
        for (int i = 0; i < (1 << b.BitsPerPixel()); ++i)
            table.push_back(Q(std::uint8_t(i * 7), std::uint8_t(255 - i), 0x40));
        b.SetColorTable(table);
    }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Neighbouring pixels differ, and so do rows, which exposes shifted or swapped ones.
            // At x 4 and y 2 the sum is 22, which picks entry 6 of 16.
            const int n = (x * 3 + y * 5) % (b.BitsPerPixel() <= 8 ? (1 << b.BitsPerPixel()) : 256);
            const TRGBQuad q = b.BitsPerPixel() <= 8 ? b.ColorTable()[std::size_t(n)]
                                                     : Q(std::uint8_t(n), std::uint8_t(x * 40), std::uint8_t(y * 90));
            b.SetPixelColor(x, y, RGB(q.Red, q.Green, q.Blue));
        }
    const std::vector<std::uint8_t> bytes = Saved(b);
    // Two headers, 14 and 40 bytes, have to be there before the fields are read.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Get32(bytes, 2), bytes.size());

    TMemoryStream s = StreamOf(bytes);
    TBitmap back;
    back.LoadFromStream(s);
    // Loading must stop exactly at the end of the image, so that data after it in the same stream
    // could be read next.
    EXPECT_EQ(s.GetPosition(), std::int64_t(bytes.size()));
    EXPECT_EQ(back.GetPixelFormat(), b.GetPixelFormat());
    ASSERT_EQ(back.Width(), 5);
    ASSERT_EQ(back.Height(), 3);
    EXPECT_EQ(back.ColorTable(), b.ColorTable());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Compared with what the first bitmap gives back and not with the colour set, since 15
            // and 16 bits cannot hold every 8-bit value.
            EXPECT_EQ(back.GetPixelColor(x, y), b.GetPixelColor(x, y)) << x << "," << y;
            EXPECT_EQ(back.GetPixelIndex(x, y), b.GetPixelIndex(x, y)) << x << "," << y;
        }
    // A second save has to repeat the bytes, padding and header included.
    EXPECT_EQ(Saved(back), bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpRoundTrip,
                         ::testing::Values(TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                           TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                           TPixelFormat::pf32bit));

TEST(BmpWrite, HeaderFieldsOfAPalettedImage) {
    TBitmap b(10, 3, TPixelFormat::pf4bit);
    const std::vector<std::uint8_t> bytes = Saved(b);
    EXPECT_EQ(Get32(bytes, 10), 118u); // offset: 54 + 16 * 4
    EXPECT_EQ(Get32(bytes, 2), 142u);  // file size
    EXPECT_EQ(Get32(bytes, 14), 40u);  // info header size
    EXPECT_EQ(Get32(bytes, 22), 3u);   // positive height: bottom-up
    EXPECT_EQ(bytes[28], 4);           // bits per pixel
    EXPECT_EQ(Get32(bytes, 34), 24u);  // image size: stride 8 * 3 rows
    EXPECT_EQ(Get32(bytes, 46), 0u);   // colours used: the full table
    EXPECT_EQ(bytes.size(), 142u);
    // A bitmap without pixels writes no bytes, not even a header; loading an empty stream is the
    // matching case.
    TBitmap empty;
    EXPECT_TRUE(Saved(empty).empty());
}

TEST(BmpRead, TrueColourImagesBecomeOpaqueDevicePixels) {
    // 2 x 2: bottom row stored first unless the height is negative.
    struct Case {
        std::uint16_t Bpp;
        std::int32_t Height;
    } cases[] = {{24, 2}, {24, -2}, {32, 2}, {32, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bpp << " bits, height " << c.Height);
        BmpRecipe r;
        r.Width = 2;
        r.Height = c.Height;
        r.Bpp = c.Bpp;
        // Stored rows: first (0x11,0x12,0x13) (0x21,0x22,0x23), then (0x31..) (0x41..); B G R order.
        for (int row = 0; row < 2; ++row) {
            for (int x = 0; x < 2; ++x) {
                // Gives 0x10, 0x20, 0x30 and 0x40 in stored order, so a pixel's colour tells where
                // in the file it came from.
                const auto base = std::uint8_t(0x10 * (row * 2 + x + 1));
                r.Pixels.insert(r.Pixels.end(),
                                {std::uint8_t(base + 3), std::uint8_t(base + 2), std::uint8_t(base + 1)});
                if (c.Bpp == 32) r.Pixels.push_back(0); // the fourth byte is not alpha
            }
            if (c.Bpp == 24) r.Pixels.insert(r.Pixels.end(), {0, 0}); // pad 6 -> 8
        }
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        EXPECT_EQ(b.GetPixelFormat(), c.Bpp == 24 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit);
        EXPECT_TRUE(b.ColorTable().empty());
        EXPECT_EQ(b.GetPalette(), 0u);
        // With height 2 the first stored row is image row 1, the lower one; with -2 it is row 0.
        const int firstStored = c.Height > 0 ? 1 : 0;
        EXPECT_EQ(b.GetPixelColor(0, firstStored), RGB(0x11, 0x12, 0x13));
        EXPECT_EQ(b.GetPixelColor(1, firstStored), RGB(0x21, 0x22, 0x23));
        EXPECT_EQ(b.GetPixelColor(0, 1 - firstStored), RGB(0x31, 0x32, 0x33));
        // Looks at the raw pixel, because the zero fourth byte of the 32-bit rows must not make it
        // transparent.
        for (int y = 0; y < 2; ++y)
            EXPECT_TRUE(PixelIsOpaque(reinterpret_cast<const std::uint32_t*>(b.ScanLine(y))[0]));
    }
}

TEST(BmpRead, PalettedVariants) {
    // 8 bits, 3 x 2, index = 1 + x + 3 * stored row.
    auto base = [] {
        BmpRecipe r;
        r.ClrUsed = 0;
        // Red equals the index and blue is 255 less it, so a colour read back shows which entry
        // was used.
        for (int i = 0; i < 256; ++i) r.Colors.push_back(Q(std::uint8_t(i), 0, std::uint8_t(255 - i)));
        // Three indices and one padding byte for each row.
        r.Pixels = {1, 2, 3, 0, 4, 5, 6, 0};
        return r;
    };
    {
        SCOPED_TRACE("top-down rows");
        BmpRecipe r = base();
        r.Height = -2;
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        EXPECT_EQ(b.GetPixelIndex(0, 0), 1);
        // Stored row 1 is image row 1 here, so x 2 gives 1 + 2 + 3 = 6.
        EXPECT_EQ(b.GetPixelIndex(2, 1), 6);
        EXPECT_EQ(b.GetPixelColor(2, 1), RGB(6, 0, 249));
    }
    {
        SCOPED_TRACE("short table: missing entries are black");
        BmpRecipe r = base();
        // The file holds entries 0 and 1 only, yet the pixels use indices up to 6. The loaded
        // table is filled up to 256 so that those stay valid.
        r.ClrUsed = 2;
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        EXPECT_EQ(b.ColorTable().size(), 256u);
        EXPECT_EQ(b.GetPixelColor(0, 1), RGB(1, 0, 254)); // bottom-up: stored row 0 is image row 1
        EXPECT_EQ(b.GetPixelColor(1, 1), clBlack);
        EXPECT_NE(b.GetPalette(), 0u);
    }
    {
        SCOPED_TRACE("larger info header and a gap before the pixels");
        BmpRecipe r = base();
        r.InfoSize = 124;
        // Table and pixels must each be found by a stored number: the table by the header size,
        // the pixels by the offset 6 bytes past the table's end.
        r.OffBitsAdjust = 6;
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        EXPECT_EQ(b.GetPixelIndex(0, 1), 1);
        EXPECT_EQ(b.GetPixelIndex(2, 0), 6);
        EXPECT_EQ(b.ColorTable()[200], Q(200, 0, 55));
    }
    {
        SCOPED_TRACE("1 bit, most significant bit first");
        BmpRecipe r;
        r.Width = 10;
        r.Height = 1;
        r.Bpp = 1;
        r.Colors = {Q(0, 0, 0), Q(255, 255, 255)};
        // The first byte holds pixels 0 to 7, the top two bits of the second hold 8 and 9, and the
        // rest pads the row to 4 bytes.
        r.Pixels = {0b10100000, 0b01000000, 0, 0};
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        std::string bits;
        for (int x = 0; x < 10; ++x) bits += char('0' + b.GetPixelIndex(x, 0));
        EXPECT_EQ(bits, "1010000001");
    }
}

// Run-length rows (RLE8, RLE4) as 8-bit indices, rows top to bottom; the
// image is 4 x 3 with rows stored bottom-up, unset pixels index 0.
TEST(BmpRead, RunLengthRowsDecodeAndHostileCountsStayInside) {
    struct Case {
        const char* Name;
        std::uint16_t Bpp;
        // Pairs of count and value. After a count of 0 comes a code: 0 ends the line, 1 ends the
        // image, 2 moves by the next two bytes, right and up, and 3 or more copies that many
        // indices as they stand, padded to an even number of bytes.
        std::vector<std::uint8_t> Data;
        const char* Rows; // top row first, one digit (hex) per pixel
    };
    // In the first row, two 7s and two 9s fill the bottom line, four 1s the middle one, and a 3
    // and three 4s the top, hence "3444 1111 7799". In the fourth, 255 pixels of 6 fill the 4 that
    // fit and the rest is dropped, not carried into the next line. For RLE4 one byte holds two
    // indices used in turn: 3 of 0x12 gives 1, 2, 1.
    const Case cases[] = {
        {"runs and end of line", 8, {2, 7, 2, 9, 0, 0, 4, 1, 0, 0, 1, 3, 3, 4, 0, 1}, "3444 1111 7799"},
        {"absolute run padded to an even count", 8, {0, 3, 5, 6, 7, 0, 1, 2, 0, 0, 0, 1}, "0000 0000 5672"},
        {"move right and up", 8, {0, 2, 1, 1, 2, 8, 0, 1}, "0000 0880 0000"},
        {"run past the row end is cut", 8, {255, 6, 0, 0, 1, 1, 0, 1}, "0000 1000 6666"},
        {"move past the row end stays on it", 8, {0, 2, 250, 0, 1, 5, 0, 0, 1, 4, 0, 1}, "0000 4000 0000"},
        {"move past the last row ends the image", 8, {0, 2, 0, 200, 1, 5}, "0000 0000 0000"},
        {"absolute run past the row end is cut", 8, {0, 6, 1, 2, 3, 4, 5, 6, 0, 1}, "0000 0000 1234"},
        {"no end-of-image mark", 8, {4, 3}, "0000 0000 3333"},
        {"more lines than the image", 8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1}, "0000 0000 0000"},
        {"RLE4 runs alternate the nibbles", 4, {3, 0x12, 0, 0, 4, 0xAB, 0, 1}, "0000 abab 1210"},
        {"RLE4 absolute run", 4, {0, 3, 0xCD, 0xE0, 0, 0, 0, 3, 0x45, 0x60, 0, 1}, "0000 4560 cde0"},
        {"RLE4 run past the row end is cut", 4, {255, 0x9F, 0, 1}, "0000 0000 9f9f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpRecipe r;
        r.Width = 4;
        r.Height = 3;
        r.Bpp = c.Bpp;
        // 1 is the code for RLE8 and 2 the one for RLE4; the depth has to agree with it.
        r.Compression = c.Bpp == 8 ? 1 : 2;
        // Red is the index itself, so the colour check at the end of the loop tests the table
        // along with the decoding.
        for (int i = 0; i < (1 << c.Bpp); ++i) r.Colors.push_back(Q(std::uint8_t(i), 0, 0));
        r.Pixels = c.Data;
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        ASSERT_EQ(b.Width(), 4);
        ASSERT_EQ(b.Height(), 3);
        std::string rows;
        for (int y = 0; y < 3; ++y) {
            if (y) rows += ' ';
            for (int x = 0; x < 4; ++x) rows += "0123456789abcdef"[b.GetPixelIndex(x, y) & 15];
        }
        EXPECT_EQ(rows, c.Rows);
        EXPECT_EQ(b.GetPixelColor(0, 2), RGB(std::uint8_t(b.GetPixelIndex(0, 2)), 0, 0));
    }
}

// A large image of few bytes: each row two runs around a move, then its end.
TEST(BmpRead, RunLengthImageOfFewBytesFillsOnlyWhatItSays) {
    BmpRecipe r;
    r.Width = 3000;
    r.Height = 2000;
    r.Compression = 1;
    r.Colors = {Q(0, 0, 0), Q(9, 9, 9)};
    // Ten bytes a row: 255 pixels of index 1, a move 255 to the right, 255 more of index 1, end of
    // line. Pixels 0 to 254 and 510 to 764 are set, and the others keep index 0.
    for (int i = 0; i < 2000; ++i) r.Pixels.insert(r.Pixels.end(), {255, 1, 0, 2, 255, 0, 255, 1, 0, 0});
    TMemoryStream s = StreamOf(Build(r));
    TBitmap b;
    b.LoadFromStream(s);
    for (int y : {0, 1000, 1999}) {
        EXPECT_EQ(b.GetPixelIndex(0, y), 1);
        EXPECT_EQ(b.GetPixelIndex(300, y), 0);
        // The last pixel of the second run: 255 + 255 + 255 - 1.
        EXPECT_EQ(b.GetPixelIndex(764, y), 1);
        EXPECT_EQ(b.GetPixelIndex(2999, y), 0);
    }
}

// 32- and 16-bit pixels with an alpha mask (a V4/V5 header, or bit fields of
// four masks): alpha below half is transparent, the rest opaque; no alpha
// mask, or an alpha channel 0 throughout, is opaque.
TEST(BmpRead, BitFieldAlphaIsHonoured) {
    struct Case {
        const char* Name;
        std::uint32_t InfoSize;
        std::uint16_t Bpp;
        std::uint32_t Compression;
        std::vector<std::uint32_t> Masks;
        std::vector<std::uint32_t> Pixels; // 2 x 1
        // Alpha is reduced to 00 or FF, and a transparent pixel keeps its colour.
        std::vector<std::uint32_t> Want;   // 0xAARRGGBB as read
    };
    const std::vector<std::uint32_t> argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}; // red, green, blue, alpha
    // In the first row alpha 0x80 is half and becomes FF, while 0x7F falls below and becomes 00. A
    // zero alpha counts as transparent only if some other pixel has one above zero. In the
    // 10-10-10 row the second pixel has alpha 1 of 3, so 00, and red 0x200 of 0x3FF, so 0x80. In
    // the 4-4-4-4 row red 8 becomes 17 in five bits, which widens to 0x8C.
    const Case cases[] = {
        {"V5 header", 124, 32, 3, argb, {0x80102030, 0x7F405060}, {0xFF102030, 0x00405060}},
        {"V4 header", 108, 32, 3, argb, {0x00102030, 0xFF405060}, {0x00102030, 0xFF405060}},
        {"four masks after the header", 40, 32, 6, argb, {0x00102030, 0xC0405060}, {0x00102030, 0xFF405060}},
        {"V5 header, alpha 0 throughout", 124, 32, 3, argb, {0x00102030, 0x00405060}, {0xFF102030, 0xFF405060}},
        {"three masks: no alpha",
         40,
         32,
         3,
         {0xFF0000, 0xFF00, 0xFF},
         {0x00102030, 0x80405060},
         {0xFF102030, 0xFF405060}},
        {"V5 header without an alpha mask",
         124,
         32,
         3,
         {0xFF0000, 0xFF00, 0xFF, 0},
         {0x00102030, 0x80405060},
         {0xFF102030, 0xFF405060}},
        {"10-10-10 channels and 2 bits of alpha",
         124,
         32,
         3,
         {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
         {0xFFFFFFFF, 0x40000000 | (0x200u << 20) | 0x3FF},
         {0xFFFFFFFF, 0x008000FF}},
        {"16 bits: 1-5-5-5 with alpha",
         108,
         16,
         3,
         {0x7C00, 0x3E0, 0x1F, 0x8000},
         {0xFC00, 0x001F},
         {0xFFFF0000, 0x000000FF}},
        {"16 bits: 5-6-5 masks", 40, 16, 3, {0xF800, 0x7E0, 0x1F}, {0x07E0, 0x0801}, {0xFF00FF00, 0xFF080008}},
        {"16 bits: 4-4-4-4, kept as 5-5-5",
         124,
         16,
         3,
         {0xF00, 0xF0, 0xF, 0xF000},
         {0xF8F0, 0x7123},
         {0xFF8CFF00, 0x00102131}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpRecipe r;
        r.InfoSize = c.InfoSize;
        r.Width = 2;
        r.Height = 1;
        r.Bpp = c.Bpp;
        r.Compression = c.Compression;
        // Build puts these into the header or after it, depending on InfoSize.
        r.Masks = c.Masks;
        for (std::uint32_t px : c.Pixels) {
            if (c.Bpp == 32)
                Put32(r.Pixels, px);
            else
                Put16(r.Pixels, std::uint16_t(px));
        }
        r.Pixels.resize((r.Pixels.size() + 3) / 4 * 4, 0);
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        // The 16-bit cases are read as 32-bit values too, since ScanLine gives rows of that form
        // here whatever the depth of the file.
        const auto* row = reinterpret_cast<const std::uint32_t*>(b.ScanLine(0));
        EXPECT_EQ(row[0], c.Want[0]) << std::hex << row[0];
        EXPECT_EQ(row[1], c.Want[1]) << std::hex << row[1];
    }
}

TEST(BmpRead, EmptyStreamGivesAnEmptyBitmap) {
    // Starts with pixels, so being empty afterwards has to come from the load.
    TBitmap b(4, 4);
    TMemoryStream s;
    b.LoadFromStream(s);
    EXPECT_TRUE(b.GetEmpty());
}

TEST(BmpRead, MalformedImagesFailAndLeaveTheBitmapAlone) {
    struct Case {
        const char* Name;
        // Edits the default recipe, a sound 3 x 2 image of 8 bits, so each case differs from a
        // good file only in what it names.
        std::function<void(BmpRecipe&)> Change;
        // True where the dimensions are allowed but too large to hold; false where the file itself
        // is wrong. The two raise different exceptions.
        bool OutOfResources;
        // 10 ends inside the 14-byte file header, 40 inside the info header that runs to byte 54.
        std::size_t KeepBytes = 0; // nonzero: only the first bytes
    };
    const Case cases[] = {
        {"truncated file header", [](BmpRecipe&) {}, false, 10},
        {"truncated info header", [](BmpRecipe&) {}, false, 40},
        {"bad signature", [](BmpRecipe& r) { r.Signature = "MB"; }, false},
        {"2 bits per pixel", [](BmpRecipe& r) { r.Bpp = 2; }, false},
        {"16 bits with masks of no known layout",
         [](BmpRecipe& r) {
             r.Bpp = 16;
             // No masks are given, so what follows the header is the zero bytes of the pixel rows.
             r.Compression = 3;
         },
         false},
        {"0 bits per pixel", [](BmpRecipe& r) { r.Bpp = 0; }, false},
        {"run-length compression at 24 bits",
         [](BmpRecipe& r) {
             r.Bpp = 24;
             r.Compression = 1;
         },
         false},
        {"run-length rows top-down",
         [](BmpRecipe& r) {
             r.Compression = 1;
             // The format allows run-length rows from the bottom up only.
             r.Height = -2;
         },
         false},
        {"run-length absolute run cut short",
         [](BmpRecipe& r) {
             r.Compression = 1;
             // Announces five indices and ends after two.
             r.Pixels = {0, 5, 1, 2};
         },
         false},
        {"bit fields of a broken mask",
         [](BmpRecipe& r) {
             r.Bpp = 32;
             r.Compression = 3;
             // The ones of the red mask are split by a gap, and its lower part overlaps green.
             r.Masks = {0xFF0F00, 0xFF00, 0xFF};
         },
         false},
        {"16-bit fields wider than the pixel",
         [](BmpRecipe& r) {
             r.Bpp = 16;
             r.Compression = 3;
             // Red lies in bits 16 to 20, above the top bit of a 16-bit pixel.
             r.Masks = {0x1F0000, 0x3E0, 0x1F};
         },
         false},
        {"core header size", [](BmpRecipe& r) { r.InfoSize = 12; }, false},
        {"header size past the end", [](BmpRecipe& r) { r.InfoSize = 0xFFFFFFF0u; }, false},
        {"zero width", [](BmpRecipe& r) { r.Width = 0; }, false},
        {"negative width", [](BmpRecipe& r) { r.Width = -3; }, false},
        {"zero height", [](BmpRecipe& r) { r.Height = 0; }, false},
        {"more colours than the depth holds", [](BmpRecipe& r) { r.ClrUsed = 300; }, false},
        {"pixels start inside the table", [](BmpRecipe& r) { r.OffBitsAdjust = -8; }, false},
        {"short pixel data", [](BmpRecipe& r) { r.CutAtEnd = 1; }, false},
        {"true colour, short pixel data",
         [](BmpRecipe& r) {
             r.Bpp = 24;
             // A row is 9 bytes of colour and 3 of padding, so only padding is missing. The last
             // row has to be complete all the same.
             r.CutAtEnd = 3;
         },
         false},
        {"top-down, short pixel data",
         [](BmpRecipe& r) {
             r.Height = -2;
             // The last stored row is the bottom one here, and the byte cut off is its padding.
             r.CutAtEnd = 1;
         },
         false},
        {"huge paletted area",
         [](BmpRecipe& r) {
             r.Width = 100000;
             r.Height = 100000;
             // One byte stands in for the 10,000,000,000 that the size calls for. The failure has
             // to be the one for resources, so the size is judged before the missing data.
             r.Pixels = {0};
         },
         true},
        {"largest true colour dimensions",
         [](BmpRecipe& r) {
             r.Bpp = 32;
             r.Width = 0x7FFFFFFF;
             // The rows would take about 1.8e19 bytes, more than a signed 64-bit number holds, so
             // the reader's own size check must not overflow.
             r.Height = INT32_MIN;
             r.Pixels = {0};
         },
         true},
        {"huge 1-bit height",
         [](BmpRecipe& r) {
             r.Bpp = 1;
             // A row is 268,435,456 bytes, and the whole about 5.8e17. That fits in 64 bits, so
             // here the limit on size has to catch it and not an overflow test.
             r.Width = 0x7FFFFFFF;
             r.Height = 0x7FFFFFFF;
             r.Pixels = {0};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        BmpRecipe r;
        c.Change(r);
        std::vector<std::uint8_t> bytes = Build(r);
        // Cut after building, so the headers that remain still describe the full image.
        if (c.KeepBytes) bytes.resize(c.KeepBytes);
        TMemoryStream s = StreamOf(bytes);
        TBitmap b(1, 1);
        // A known pixel in the old bitmap. The checks after the load need its size and colour
        // unchanged, so a load must not touch the bitmap before the whole image has proved good.
        b.SetPixelColor(0, 0, clRed);
        try {
            b.LoadFromStream(s);
            ADD_FAILURE() << "loaded";
        } catch (const EOutOfResources& e) {
            EXPECT_TRUE(c.OutOfResources);
            EXPECT_EQ(e.Message(), "Out of system resources");
        } catch (const EInvalidGraphic& e) {
            EXPECT_FALSE(c.OutOfResources);
            EXPECT_EQ(e.Message(), "Bitmap image is not valid");
        }
        EXPECT_EQ(b.Width(), 1);
        EXPECT_EQ(b.GetPixelColor(0, 0), clRed);
    }
}

} // namespace
} // namespace kelmora
