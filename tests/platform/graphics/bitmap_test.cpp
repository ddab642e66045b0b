// TBitmap: storage forms, sizing, conversions, copies, palettes, transparency.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/graphics/Bitmap.h"

namespace kelmora {
namespace {

// Builds small bitmaps, changes them through one call at a time and checks format, size, indices
// and colours through the getters. The tests share no state, so they can run in any order. Colours
// for tables go in through Q, which takes red, green, blue and stores them in the blue-first order
// of TRGBQuad, while pixels are set and read as TColor. Several tests end with a refused call
// followed by a check that the old bitmap is still there.
TRGBQuad Q(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }

TEST(Bitmap, StorageLayoutOfEachForm) {
    struct Case {
        TPixelFormat Format;
        // Strides are rounded up to 4 bytes: 10 pixels at 4 bits need 5 bytes and get 8, at 8 bits
        // they need 10 and get 12. The 24-bit and device formats are held in 32-bit pixels, hence
        // 40 rather than 32.
        int Bpp, Stride, Colors;
    } cases[] = {{TPixelFormat::pf1bit, 1, 4, 2},    {TPixelFormat::pf4bit, 4, 8, 16},
                 {TPixelFormat::pf8bit, 8, 12, 256}, {TPixelFormat::pf32bit, 32, 40, 0},
                 {TPixelFormat::pf24bit, 32, 40, 0}, {TPixelFormat::pfDevice, 32, 40, 0}};
    for (const Case& c : cases) {
        TBitmap b(10, 3, c.Format);
        SCOPED_TRACE(c.Bpp);
        EXPECT_EQ(b.BitsPerPixel(), c.Bpp);
        EXPECT_EQ(b.RowStride(), c.Stride);
        EXPECT_EQ(b.RowStride(), TBitmap::DIBRowStride(10, c.Bpp));
        EXPECT_EQ(b.ImageSize(), std::size_t(c.Stride * 3));
        EXPECT_EQ(b.ColorTable().size(), std::size_t(c.Colors));
        // Paletted rows are stored bottom-up, device rows top-down.
        const std::ptrdiff_t step = b.ScanLine(1) - b.ScanLine(0);
        // For paletted forms row 1 lies one stride below row 0 in memory, so code walking rows by
        // pointer has to take the step's sign from ScanLine.
        EXPECT_EQ(step, c.Bpp == 32 ? c.Stride : -c.Stride);
        EXPECT_EQ(b.GetPixelColor(9, 2), clBlack);
    }
    const TBitmap b(2, 2);
    EXPECT_EQ(b.Bits()[3], 0xFF) << "new device pixels are opaque";
}

// Pixel areas large enough to be mapped from the system on their own start
// as index 0 and opaque black too, also where a written one was just freed.
TEST(Bitmap, LargeNewAreasAreIndexZeroOrOpaqueBlack) {
    for (TPixelFormat f : {TPixelFormat::pf8bit, TPixelFormat::pf32bit}) {
        // The widths make the areas 8192 * 4096 = 32 MiB and 4096 * 4096 * 4 = 64 MiB, so both
        // meet the size asserted below.
        const int w = f == TPixelFormat::pf8bit ? 8192 : 4096;
        // The second round allocates right after the first bitmap was destroyed full of 0xAB, so
        // reused memory that was not cleared would show.
        for (int round = 0; round < 2; ++round) {
            TBitmap b(w, 4096, f);
            SCOPED_TRACE(b.BitsPerPixel());
            std::uint8_t* bits = b.Bits();
            const std::size_t size = b.ImageSize();
            ASSERT_GE(size, std::size_t(32) << 20);
            // The scan stops at the first wrong byte, which gives one failure instead of millions.
            bool fresh = true;
            for (std::size_t i = 0; i < size && fresh; ++i)
                fresh = bits[i] == (f == TPixelFormat::pf32bit && i % 4 == 3 ? 0xFF : 0);
            EXPECT_TRUE(fresh) << "round " << round;
            std::fill_n(bits, size, std::uint8_t(0xAB));
        }
    }
}

TEST(Bitmap, SetSizeKeepsTheOverlapAndFillsNewPixels) {
    for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf32bit}) {
        TBitmap b(3, 2, f);
        b.SetPixelColor(0, 0, clWhite);
        b.SetPixelColor(2, 1, clWhite);
        // Growing changes the stride in three of the forms (at 4 bits from 4 to 8 bytes), and in
        // bottom-up storage a new height also moves the existing rows, so a plain enlargement of
        // the buffer would misplace pixels.
        b.SetSize(12, 3);
        EXPECT_EQ(b.GetPixelColor(0, 0), clWhite);
        EXPECT_EQ(b.GetPixelColor(2, 1), clWhite);
        EXPECT_EQ(b.GetPixelColor(1, 0), clBlack);
        // Row 1 existed before, so these columns lie beside kept pixels; at 1 bit they come out of
        // bits that were padding in the same stored byte.
        for (int x = 3; x < 12; ++x) EXPECT_EQ(b.GetPixelColor(x, 1), clBlack) << x;
        EXPECT_EQ(b.GetPixelColor(11, 2), clBlack);
        b.SetWidth(1);
        EXPECT_EQ(b.GetPixelColor(0, 0), clWhite);
        b.SetHeight(0);
        EXPECT_TRUE(b.GetEmpty());
        b.SetHeight(-5);
        EXPECT_EQ(b.Height(), 0);

        // A zero-width bitmap still has rows; converting and growing it is fine.
        TBitmap z(0, 3, f);
        // Each form crosses to the other kind of storage with rows that hold no bytes, then must
        // still yield black pixels once it has a width.
        z.SetPixelFormat(f == TPixelFormat::pf32bit ? TPixelFormat::pf8bit : TPixelFormat::pf32bit);
        z.SetSize(2, 3);
        EXPECT_EQ(z.GetPixelColor(1, 2), clBlack);
    }
}

TEST(Bitmap, PixelAccessOutsideFails) {
    TBitmap b(2, 2, TPixelFormat::pf8bit);
    // Column 2 is the first one outside a width of 2.
    EXPECT_THROW(b.GetPixelColor(2, 0), EInvalidGraphicOperation);
    EXPECT_THROW(b.SetPixelColor(0, -1, clRed), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(2), EInvalidGraphicOperation);
    TBitmap empty;
    // An empty bitmap has no row 0 either.
    EXPECT_THROW(empty.ScanLine(0), EInvalidGraphicOperation);
}

TEST(Bitmap, PalettedPixelsTakeTheNearestEntry) {
    TBitmap b(2, 1, TPixelFormat::pf4bit);
    b.SetColorTable({Q(0, 0, 0), Q(200, 0, 0), Q(0, 0, 200)});
    EXPECT_EQ(b.ColorTable().size(), 16u) << "tables are padded to the depth";
    // The squared distance to entry 1 is 10² + 20² + 10² = 600, against 36600 to black, which also
    // fills the padded entries.
    b.SetPixelColor(0, 0, RGB(190, 20, 10));
    // The PaletteRelative flag must not take part in the match, which is exact here.
    b.SetPixelColor(1, 0, RGB(0, 0, 200) | PaletteRelative);
    EXPECT_EQ(b.GetPixelIndex(0, 0), 1);
    EXPECT_EQ(b.GetPixelIndex(1, 0), 2);
    EXPECT_EQ(b.GetPixelColor(0, 0), RGB(200, 0, 0));
}

TEST(Bitmap, PixelFormatConversions) {
    TBitmap b(3, 1, TPixelFormat::pf8bit);
    b.SetColorTable({Q(10, 20, 30), Q(250, 250, 250), Q(0, 128, 0)});
    // Writing through Bits works by column here because the bitmap has a single row, so bottom-up
    // order does not matter.
    for (int x = 0; x < 3; ++x) b.Bits()[x] = std::uint8_t(x);
    const HPALETTE palette = b.GetPalette();

    b.SwitchToDevice();
    EXPECT_EQ(b.GetPixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(b.GetPixelColor(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(b.GetPixelColor(2, 0), RGB(0, 128, 0));
    // Device pixels have no table index, which is reported as -1 rather than as an exception.
    EXPECT_EQ(b.GetPixelIndex(0, 0), -1);
    EXPECT_EQ(b.GetPalette(), palette) << "the table stays as the palette";

    // Back to paletted: the kept table maps the colours exactly.
    b.SetPixelFormat(TPixelFormat::pf4bit);
    // The used entries 0 to 2 also fit a 4-bit table, so the indices survive the trip through
    // device pixels.
    EXPECT_EQ(b.GetPixelIndex(1, 0), 1);
    EXPECT_EQ(b.GetPixelColor(2, 0), RGB(0, 128, 0));

    // Without a table: the standard one.
    TBitmap d(2, 1);
    // Red 250 alone is nearer to black than to white (62550 against 125025 in squared distance),
    // so this pixel becomes index 0.
    d.SetPixelColor(0, 0, RGB(250, 5, 5));
    d.SetPixelColor(1, 0, RGB(240, 240, 240));
    d.SetPixelFormat(TPixelFormat::pf1bit);
    EXPECT_EQ(d.ColorTable(), (std::vector<TRGBQuad>{Q(0, 0, 0), Q(255, 255, 255)}));
    EXPECT_EQ(d.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(d.GetPixelIndex(1, 0), 1);
    d.SetPixelFormat(TPixelFormat::pf8bit);
    // The pixel was 240 grey before the 1-bit step; that step replaced it with white, and a deeper
    // format does not bring the grey back.
    EXPECT_EQ(d.GetPixelColor(1, 0), clWhite);
    EXPECT_EQ(d.ColorTable().size(), 256u);
}

TEST(Bitmap, DeviceDepthsKeepTheirChannelPrecision) {
    // 15 bits keep the top 5 bits of each channel, 16 bits 6 of green; a
    // kept value is widened back so that full scale stays 255.
    struct Case {
        TPixelFormat Format;
        // 0x87 keeps 10000 in 5 bits, and repeating its top bits below gives 10000100 = 0x84.
        // Green 0x45 becomes 0x42 from 5 bits, but 010001 in 6 bits widens back to 0x45.
        TColor Expected;
    } cases[] = {{TPixelFormat::pf15bit, RGB(0x84, 0x42, 0xFF)},
                 {TPixelFormat::pf16bit, RGB(0x84, 0x45, 0xFF)},
                 {TPixelFormat::pf24bit, RGB(0x87, 0x45, 0xFF)},
                 {TPixelFormat::pf32bit, RGB(0x87, 0x45, 0xFF)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Format));
        TBitmap b(2, 1, TPixelFormat::pf8bit);
        // New paletted pixels are index 0, so this one entry colours pixel 0 without a store.
        b.SetColorTable({Q(0x87, 0x45, 0xFF)});
        b.SetPixelFormat(c.Format);
        EXPECT_EQ(b.GetPixelFormat(), c.Format);
        EXPECT_FALSE(b.IsPaletted());
        EXPECT_EQ(b.GetPixelColor(0, 0), c.Expected) << "converted from a table";
        b.SetPixelColor(1, 0, RGB(0x87, 0x45, 0xFF));
        EXPECT_EQ(b.GetPixelColor(1, 0), c.Expected) << "set in the format";
        TBitmap d(1, 1);
        d.SetPixelColor(0, 0, RGB(0x87, 0x45, 0xFF));
        d.SetPixelFormat(c.Format);
        EXPECT_EQ(d.GetPixelColor(0, 0), c.Expected) << "converted from 32 bits";
    }
}

TEST(Bitmap, PaletteHandlesAreUniqueAndOnlyWithATable) {
    TBitmap a(1, 1, TPixelFormat::pf8bit), b(1, 1, TPixelFormat::pf8bit), device(1, 1);
    EXPECT_NE(a.GetPalette(), 0u);
    EXPECT_EQ(a.GetPalette(), a.GetPalette());
    EXPECT_NE(a.GetPalette(), b.GetPalette());
    EXPECT_EQ(device.GetPalette(), 0u);
    TBitmap copy;
    copy.Assign(&a);
    EXPECT_NE(copy.GetPalette(), 0u);
    // A copied table gets a handle of its own, so the handle identifies the bitmap and not the
    // colours.
    EXPECT_NE(copy.GetPalette(), a.GetPalette());
}

TEST(Bitmap, AssignCopiesEverythingOrEmpties) {
    TBitmap a(4, 2, TPixelFormat::pf4bit);
    a.SetColorTable({Q(1, 2, 3), Q(4, 5, 6)});
    a.SetPixelColor(3, 1, RGB(4, 5, 6));
    a.SetTransparentColor(RGB(1, 2, 3));
    a.SetTransparent(true);
    // The target starts with another size and format, so nothing checked below can be left over
    // from it.
    TBitmap b(9, 9);
    int changes = 0;
    b.OnChange = [&](TObject*) { ++changes; };
    b.Assign(&a);
    // Format, size, table and transparency all change, yet listeners hear of it once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(b.GetPixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.ColorTable(), a.ColorTable());
    EXPECT_EQ(b.GetPixelIndex(3, 1), 1);
    EXPECT_EQ(b.GetTransparentColor(), RGB(1, 2, 3));
    EXPECT_EQ(b.GetTransparentMode(), TTransparentMode::tmFixed);
    EXPECT_TRUE(b.GetTransparent());
    a.SetPixelColor(3, 1, RGB(1, 2, 3));
    EXPECT_EQ(b.GetPixelIndex(3, 1), 1) << "a copy, not a share";

    b.Assign(nullptr);
    EXPECT_TRUE(b.GetEmpty());

    class TOther : public TPersistent {
    public:
        const char* ClassName() const override { return "TOther"; }
    } other;
    try {
        b.Assign(&other);
        // Reached only when Assign accepts the foreign class without throwing.
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TOther to a TBitmap");
    }
}

TEST(Bitmap, AdoptDIBTakesThePixelsAsTheyAre) {
    TBitmap b;
    std::vector<std::uint8_t> pixels(8, 0);
    // The high nibble is the left pixel, so 0x21 gives index 2 at x = 0 and index 1 at x = 1, both
    // in image row 1.
    pixels[0] = 0x21; // bottom row in memory: pixels 2, 1
    b.AdoptDIB(3, 2, 4, {Q(0, 0, 0), Q(255, 0, 0), Q(0, 255, 0)}, std::move(pixels));
    EXPECT_EQ(b.GetPixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(b.GetPixelIndex(0, 1), 2);
    EXPECT_EQ(b.GetPixelColor(1, 1), clRed);
    EXPECT_EQ(b.ColorTable().size(), 16u);
    // Three 4-bit pixels take a 4-byte row, so two rows need exactly 8 bytes and 7 are refused;
    // the next call has enough bytes but a depth with no storage form.
    EXPECT_THROW(b.AdoptDIB(3, 2, 4, {}, std::vector<std::uint8_t>(7)), EInvalidGraphic);
    EXPECT_THROW(b.AdoptDIB(3, 2, 2, {}, std::vector<std::uint8_t>(8)), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 3) << "a refused area changes nothing";
}

TEST(Bitmap, AdoptFittedDIBStillFitsATableOfAnotherSize) {
    TBitmap b;
    TPixelBuffer pixels(8, 0);
    pixels[0] = 0x21;
    // Three entries are fewer than the 16 of this depth, so the table has to be padded on this
    // path as well.
    b.AdoptFittedDIB(3, 2, 4, {Q(0, 0, 0), Q(255, 0, 0), Q(0, 255, 0)}, std::move(pixels));
    EXPECT_EQ(b.GetPixelColor(0, 1), clLime);
    ASSERT_EQ(b.ColorTable().size(), 16u);
    EXPECT_EQ(b.ColorTable()[15], TRGBQuad{}) << "padded with black";
    EXPECT_THROW(b.AdoptFittedDIB(3, 2, 4, {}, TPixelBuffer(7)), EInvalidGraphic);
}

TEST(Bitmap, TransparentColourAutoIsTheBottomLeftPixel) {
    TBitmap b(2, 2);
    EXPECT_EQ(b.GetTransparentMode(), TTransparentMode::tmAuto);
    b.SetPixelColor(0, 1, clLime);
    EXPECT_EQ(b.GetTransparentColor(), clLime);
    // Setting a colour also leaves automatic mode; returning to it below reads the pixel again
    // instead of keeping blue.
    b.SetTransparentColor(clBlue);
    EXPECT_EQ(b.GetTransparentMode(), TTransparentMode::tmFixed);
    EXPECT_EQ(b.GetTransparentColor(), clBlue);
    b.SetTransparentMode(TTransparentMode::tmAuto);
    EXPECT_EQ(b.GetTransparentColor(), clLime);
    // With no pixel to read, automatic mode answers clNone.
    EXPECT_EQ(TBitmap().GetTransparentColor(), clNone);
}

TEST(Bitmap, OutsizedAreasAreOutOfResources) {
    // This is 2^31 pixels, one more than a signed 32-bit count holds, and 8 GiB at 4 bytes each.
    EXPECT_THROW(TBitmap(1 << 16, 1 << 15), EOutOfResources);
    TBitmap b(1, 1);
    EXPECT_THROW(b.SetSize(1 << 20, 1 << 20), EOutOfResources);
    // The size is refused before the old pixels are given up.
    EXPECT_EQ(b.Width(), 1);
}

} // namespace
} // namespace kelmora
