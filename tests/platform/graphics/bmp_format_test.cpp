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
    // Values above 40 make Build append filler to the header; smaller ones change only the stated
    // size, as 40 bytes are still written.
    std::uint32_t InfoSize = 40;
    std::int32_t Width = 3;
    // Negative means the first stored row is the top one.
    std::int32_t Height = 2;
    std::uint16_t Bpp = 8;
    std::uint32_t Compression = 0;
    // Zero stands for a full table of 2^bpp entries. The default recipe thus has 256 entries,
    // pixels at 14 + 40 + 1024 = 1078 and a file of 1086 bytes.
    std::uint32_t ClrUsed = 0;
    std::vector<TRGBQuad> Colors;     // table entries written (paletted: ClrUsed or 2^bpp, padded)
    std::vector<std::uint8_t> Pixels; // pixel rows as stored; empty: zeros
    std::int64_t OffBitsAdjust = 0;   // gap (or overlap) before the pixels
    std::size_t CutAtEnd = 0;         // bytes missing at the end
};

// Appends the low byte first, as BMP stores its numbers, whatever the byte order of the host.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
// Reads what Put32 writes. The caller must make sure that four bytes exist from this index on.
// Each byte is widened to unsigned first, since shifting a promoted int by 24 could reach its sign
// bit.
std::uint32_t Get32(const std::vector<std::uint8_t>& v, std::size_t at) {
    return std::uint32_t(v[at]) | (std::uint32_t(v[at + 1]) << 8) | (std::uint32_t(v[at + 2]) << 16) |
           (std::uint32_t(v[at + 3]) << 24);
}

// Writes the file header, info header, table, gap and pixels in file order. The sizes are worked
// out first, because the headers state them before the data follows.
std::vector<std::uint8_t> Build(const BmpRecipe& r) {
    const std::size_t entries = r.Bpp <= 8 ? (r.ClrUsed ? r.ClrUsed : (1u << r.Bpp)) : 0;
    // 64-bit arithmetic keeps the extreme widths from overflowing. Three pixels at 8 bits give (24
    // + 31) / 32 = 1 unit, so 4 bytes.
    const std::int64_t stride = ((std::int64_t(r.Width) * r.Bpp + 31) / 32) * 4;
    // Widening comes before the negation because INT32_MIN has no positive 32-bit counterpart.
    const std::int64_t rows = r.Height < 0 ? -std::int64_t(r.Height) : r.Height;
    // Explicit pixels set the byte count themselves, whatever the dimensions claim, so a case with
    // a huge area can hand over one byte and Build allocates no more than that.
    const std::int64_t pixelBytes =
        r.Pixels.empty() ? std::max<std::int64_t>(0, stride * rows) : std::int64_t(r.Pixels.size());
    const std::int64_t offBits = 14 + std::int64_t(r.InfoSize) + 4 * std::int64_t(entries) + r.OffBitsAdjust;
    std::vector<std::uint8_t> v;
    v.insert(v.end(), r.Signature.begin(), r.Signature.end());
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
    // The upper bound keeps the absurd header size of one malformed case from being allocated. The
    // filler is nonzero so that reading the table from a fixed position 54 gives wrong colours.
    if (r.InfoSize > 40 && r.InfoSize < 1024) v.resize(v.size() + r.InfoSize - 40, 0xEE);
    for (std::size_t i = 0; i < entries; ++i) {
        // Entries beyond those given are written as black, so the table always has the length that
        // the offset was computed from.
        const TRGBQuad q = i < r.Colors.size() ? r.Colors[i] : TRGBQuad{};
        v.insert(v.end(), {q.Blue, q.Green, q.Red, 0});
    }
    if (r.OffBitsAdjust > 0) v.resize(v.size() + std::size_t(r.OffBitsAdjust), 0xDD);
    // A negative adjustment removes the end of the table, so the pixels really start at the stated
    // offset: -8 drops two entries.
    if (r.OffBitsAdjust < 0) v.resize(v.size() - std::size_t(-r.OffBitsAdjust));
    if (r.Pixels.empty())
        v.resize(v.size() + std::size_t(pixelBytes), 0);
    else
        v.insert(v.end(), r.Pixels.begin(), r.Pixels.end());
    // The cut comes last, so the headers still promise the full size. The minimum keeps the
    // subtraction from wrapping below zero.
    v.resize(v.size() - std::min(r.CutAtEnd, v.size()));
    return v;
}

std::vector<std::uint8_t> Saved(TBitmap& b) {
    TMemoryStream s;
    b.SaveToStream(s);
    return s.Bytes();
}

TRGBQuad Q(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }

// Every pixel of a width that leaves padding in each row; paletted bitmaps get
// a table of their own.
class BmpRoundTrip : public ::testing::TestWithParam<TPixelFormat> {};

TEST_P(BmpRoundTrip, SaveThenLoadGivesTheSameBitmapAndBytes) {
    TBitmap b(5, 3, GetParam());
    if (b.BitsPerPixel() <= 8) {
        std::vector<TRGBQuad> table;
        // Green runs down from 255 without repeating, so all entries differ and a colour leads
        // back to exactly one index.
        for (int i = 0; i < (1 << b.BitsPerPixel()); ++i)
            table.push_back(Q(std::uint8_t(i * 7), std::uint8_t(255 - i), 0x40));
        b.SetColorTable(table);
    }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // The remainder keeps n inside the table: at 4 bits, x = 4 and y = 2 give 22 % 16 = 6.
            const int n = (x * 3 + y * 5) % (b.BitsPerPixel() <= 8 ? (1 << b.BitsPerPixel()) : 256);
            const TRGBQuad q = b.BitsPerPixel() <= 8 ? b.ColorTable()[std::size_t(n)]
                                                     : Q(std::uint8_t(n), std::uint8_t(x * 40), std::uint8_t(y * 90));
            b.SetPixelColor(x, y, RGB(q.Red, q.Green, q.Blue));
        }
    const std::vector<std::uint8_t> bytes = Saved(b);
    // 14 + 40 header bytes must be there before the fields below are indexed.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Get32(bytes, 2), bytes.size());

    TMemoryStream s = StreamOf(bytes);
    TBitmap back;
    back.LoadFromStream(s);
    // Loading must consume the whole image, so that data following it in a stream would be read
    // from the right place.
    EXPECT_EQ(s.GetPosition(), std::int64_t(bytes.size()));
    EXPECT_EQ(back.GetPixelFormat(), b.GetPixelFormat());
    ASSERT_EQ(back.Width(), 5);
    ASSERT_EQ(back.Height(), 3);
    EXPECT_EQ(back.ColorTable(), b.ColorTable());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(back.GetPixelColor(x, y), b.GetPixelColor(x, y)) << x << "," << y;
            EXPECT_EQ(back.GetPixelIndex(x, y), b.GetPixelIndex(x, y)) << x << "," << y;
        }
    // Saving again also compares what the pixel getters do not show, such as header fields and row
    // padding.
    EXPECT_EQ(Saved(back), bytes);
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpRoundTrip,
                         ::testing::Values(TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                           TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                           TPixelFormat::pf32bit));

TEST(BmpWrite, HeaderFieldsOfAPalettedImage) {
    TBitmap b(10, 3, TPixelFormat::pf4bit);
    // Ten pixels at 4 bits make rows of 8 bytes, so the file is 118 + 24 = 142 bytes.
    const std::vector<std::uint8_t> bytes = Saved(b);
    EXPECT_EQ(Get32(bytes, 10), 118u); // offset: 54 + 16 * 4
    EXPECT_EQ(Get32(bytes, 2), 142u);  // file size
    EXPECT_EQ(Get32(bytes, 14), 40u);  // info header size
    EXPECT_EQ(Get32(bytes, 22), 3u);   // positive height: bottom-up
    EXPECT_EQ(bytes[28], 4);           // bits per pixel
    EXPECT_EQ(Get32(bytes, 34), 24u);  // image size: stride 8 * 3 rows
    EXPECT_EQ(Get32(bytes, 46), 0u);   // colours used: the full table
    EXPECT_EQ(bytes.size(), 142u);
    TBitmap empty;
    // An empty bitmap writes no header at all, which matches the reader taking an empty stream as
    // an empty bitmap.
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
                // The high digit numbers the pixels in stored order and the low digit the channel,
                // so a swapped row, column or channel shows in the value: the second row starts at
                // 0x31.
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
        // With a positive height the first stored row is image row 1, with a negative one it is
        // row 0.
        const int firstStored = c.Height > 0 ? 1 : 0;
        EXPECT_EQ(b.GetPixelColor(0, firstStored), RGB(0x11, 0x12, 0x13));
        EXPECT_EQ(b.GetPixelColor(1, firstStored), RGB(0x21, 0x22, 0x23));
        EXPECT_EQ(b.GetPixelColor(0, 1 - firstStored), RGB(0x31, 0x32, 0x33));
        // The 32-bit cases store 0 in the fourth byte, so opacity here must come from the reader.
        for (int y = 0; y < 2; ++y)
            EXPECT_TRUE(PixelIsOpaque(reinterpret_cast<const std::uint32_t*>(b.ScanLine(y))[0]));
    }
}

TEST(BmpRead, PalettedVariants) {
    // 8 bits, 3 x 2, index = 1 + x + 3 * stored row.
    auto base = [] {
        BmpRecipe r;
        r.ClrUsed = 0;
        for (int i = 0; i < 256; ++i) r.Colors.push_back(Q(std::uint8_t(i), 0, std::uint8_t(255 - i)));
        // Each row of three indices carries one padding byte to reach 4.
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
        // Column 2 of the second stored row holds 1 + 2 + 3 = 6, and entry 6 is red 6, blue 255 -
        // 6 = 249.
        EXPECT_EQ(b.GetPixelIndex(2, 1), 6);
        EXPECT_EQ(b.GetPixelColor(2, 1), RGB(6, 0, 249));
    }
    {
        SCOPED_TRACE("short table: missing entries are black");
        BmpRecipe r = base();
        // Only entries 0 and 1 are in the file, while the pixels go on using indices up to 6.
        r.ClrUsed = 2;
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        EXPECT_EQ(b.ColorTable().size(), 256u);
        EXPECT_EQ(b.GetPixelColor(0, 1), RGB(1, 0, 254)); // bottom-up: stored row 0 is image row 1
        // This pixel has index 2, the first one past the stored table, and is accepted as black
        // instead of failing the load.
        EXPECT_EQ(b.GetPixelColor(1, 1), clBlack);
        EXPECT_NE(b.GetPalette(), 0u);
    }
    {
        SCOPED_TRACE("larger info header and a gap before the pixels");
        BmpRecipe r = base();
        r.InfoSize = 124;
        // The table now runs from 14 + 124 = 138 to 1162 and the pixels start at 1168, so the
        // reader needs the header size for the one and the stated offset for the other.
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
        // Eight pixels come from the first byte and two from the top of the second; the last two
        // bytes pad the row to 4.
        r.Pixels = {0b10100000, 0b01000000, 0, 0};
        TMemoryStream s = StreamOf(Build(r));
        TBitmap b;
        b.LoadFromStream(s);
        std::string bits;
        for (int x = 0; x < 10; ++x) bits += char('0' + b.GetPixelIndex(x, 0));
        EXPECT_EQ(bits, "1010000001");
    }
}

TEST(BmpRead, EmptyStreamGivesAnEmptyBitmap) {
    TBitmap b(4, 4);
    TMemoryStream s;
    // No bytes at all is valid input and clears the old 4 x 4 image, unlike a header that breaks
    // off, which is refused.
    b.LoadFromStream(s);
    EXPECT_TRUE(b.GetEmpty());
}

TEST(BmpRead, MalformedImagesFailAndLeaveTheBitmapAlone) {
    struct Case {
        const char* Name;
        std::function<void(BmpRecipe&)> Change;
        // Tells which of the two exceptions is due: an area too large to hold, or an image that is
        // not valid.
        bool OutOfResources;
        // Applied after Build: 10 ends inside the 14-byte file header, 40 inside the info header
        // that ends at 54.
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
             // This value announces channel masks, but Build writes none, so zero pixel bytes
             // stand where they would follow the header.
             r.Compression = 3;
         },
         false},
        {"0 bits per pixel", [](BmpRecipe& r) { r.Bpp = 0; }, false},
        {"run-length compression", [](BmpRecipe& r) { r.Compression = 1; }, false},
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
             // A row has 9 colour bytes and 3 of padding, so just the padding of the last row is
             // gone; the image is still refused.
             r.CutAtEnd = 3;
         },
         false},
        {"top-down, short pixel data",
         [](BmpRecipe& r) {
             r.Height = -2;
             r.CutAtEnd = 1;
         },
         false},
        {"huge paletted area",
         [](BmpRecipe& r) {
             r.Width = 100000;
             r.Height = 100000;
             // One byte is far short of the 10^10 needed, yet the expected error is the one for
             // resources, so the area has to be judged before the data length.
             r.Pixels = {0};
         },
         true},
        {"largest true colour dimensions",
         [](BmpRecipe& r) {
             r.Bpp = 32;
             r.Width = 0x7FFFFFFF;
             // A row is close to 2^33 bytes, and times 2^31 rows the area passes even the signed
             // 64-bit range, so a limit tested on the finished product could be fooled.
             r.Height = INT32_MIN;
             r.Pixels = {0};
         },
         true},
        {"huge 1-bit height",
         [](BmpRecipe& r) {
             r.Bpp = 1;
             r.Width = 0x7FFFFFFF;
             // The row alone is a harmless 2^28 bytes; the area becomes too large only once
             // multiplied by the height.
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
        if (c.KeepBytes) bytes.resize(c.KeepBytes);
        TMemoryStream s = StreamOf(bytes);
        TBitmap b(1, 1);
        // One red pixel marks the old content, so both a resize and a cleared buffer are noticed
        // after the failed load.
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
