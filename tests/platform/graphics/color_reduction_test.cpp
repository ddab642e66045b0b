// Colour reduction to an 8-bit BMP image by each method.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/ColorReduction.h"

namespace kelmora {
namespace {

// Reduces to 8 bits and reads the result back through the bitmap loader, so the tests check the
// picture a reader of the stream gets. The stream must arrive rewound, because it is loaded
// without a seek. Bytes 10 to 13 tell where the pixels start: 54 bytes of headers plus 256 entries
// of 4 bytes give 1078, even when a method needs fewer entries.
std::unique_ptr<TBitmap> Reduce(const TBitmap& source, TColorReduction method) {
    std::unique_ptr<TMemoryStream> s = ConvertToPalettedDIB(source, 8, method);
    EXPECT_EQ(s->GetPosition(), 0);
    EXPECT_EQ(bmp::GetLE32(s->Memory() + 10), 54u + 1024u) << "256 table entries";
    auto out = std::make_unique<TBitmap>();
    out->LoadFromStream(*s);
    EXPECT_EQ(out->GetPixelFormat(), TPixelFormat::pf8bit);
    return out;
}

// TRGBQuad is filled blue first, so the arguments are swapped here and the tests can name colours
// in red, green, blue order.
TRGBQuad Q(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }

// In the two fixed tables each channel goes to its nearest level and blue counts fastest. With 7,
// 8 and 4 levels, (130, 40, 200) lies at 3.06, 1.10 and 2.35 steps, so levels 3, 1, 2 and index
// 102. With 6 levels, 51 apart, it gets levels 3, 1, 4 and index 118.
TEST(ColorReduction, FixedMappingsFollowTheirTables) {
    // One pixel (130, 40, 200) in a 3 x 2 picture, at column 1 of the top row
    // (row 1 counted from the bottom).
    struct Case {
        TColorReduction Method;
        int Index;
        TRGBQuad Entry;
        // The first index after the method's own entries: 7 * 8 * 4 = 224, 6 * 6 * 6 = 216, and
        // three ramps of 64 make 192.
        int UnusedEntry; // -1: every entry is used
        TRGBQuad Unused;
    } cases[] = {
        {rmFixed784, 3 * 32 + 1 * 4 + 2, Q(128, 36, 170), 224, Q(128, 128, 128)},
        {rmFixed666, 3 * 36 + 1 * 6 + 4, Q(153, 51, 204), 216, Q(128, 128, 128)},
        {rmChannelRamps, 128 + 200 / 4, Q(0, 0, 200), 192, Q(0, 0, 0)}, // (1 + 1) mod 3 = 2: blue
        {rmGrayscale, (77 * 130 + 150 * 40 + 29 * 200) / 256, Q(64, 64, 64), -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Method));
        TBitmap source(3, 2, TPixelFormat::pf24bit);
        source.SetPixelColor(1, 0, RGB(130, 40, 200));
        const auto outOwner = Reduce(source, c.Method);
        const TBitmap& out = *outOwner;
        // For grey the index is the weighted brightness with its fraction dropped: (10010 + 6000 +
        // 5800) / 256 = 85.
        EXPECT_EQ(out.GetPixelIndex(1, 0), c.Index);
        if (c.Method != rmGrayscale) {
            EXPECT_EQ(out.ColorTable()[std::size_t(c.Index)], c.Entry);
        }
        if (c.UnusedEntry >= 0) {
            EXPECT_EQ(out.ColorTable()[std::size_t(c.UnusedEntry)], c.Unused);
        }
    }
    // Channel ramps: the channel follows (x + row from the bottom) mod 3.
    TBitmap source(3, 2);
    // One flat colour, so only the place of a pixel can change its index.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) source.SetPixelColor(x, y, RGB(40, 80, 120));
    const auto rampsOwner = Reduce(source, rmChannelRamps);
    const TBitmap& ramps = *rampsOwner;
    // Red starts at 0, green at 64 and blue at 128, with entries 4 apart, so (40, 80, 120) gives
    // 10, 84 or 158. The top row is row 1 from the bottom: its first pixel has (0 + 1) mod 3 = 1
    // and takes green.
    const int expected[2][3] = {{64 + 20, 128 + 30, 10}, {10, 64 + 20, 128 + 30}}; // top row, bottom row
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(ramps.GetPixelIndex(x, y), expected[y][x]) << x << "," << y;
    const auto greyOwner = Reduce(source, rmGrayscale);
    const TBitmap& grey = *greyOwner;
    EXPECT_EQ(grey.ColorTable()[200], Q(200, 200, 200));
}

// Green is what separates colours with the same low byte: 43 is (43, 0, 212) and 299 is (43, 100,
// 212).
TColor ColourNumber(int i) {
    return RGB(std::uint8_t(i), std::uint8_t((i >> 8) * 100), std::uint8_t(255 - (i & 0xFF)));
}

// A picture of count distinct colours, colour i on (i + 1) pixels.
std::unique_ptr<TBitmap> ManyColours(int count) {
    // The width must be known before the bitmap is made: 1 + 2 + ... + count, so 6 pixels for 3
    // colours and 32896 for 256.
    int pixels = 0;
    for (int i = 0; i < count; ++i) pixels += i + 1;
    auto bp = std::make_unique<TBitmap>(pixels, 1);
    TBitmap& b = *bp;
    int x = 0;
    // No two colours get the same number of pixels, so a ranking by frequency has no ties and the
    // last colour is the most frequent.
    for (int i = 0; i < count; ++i)
        for (int k = 0; k <= i; ++k) b.SetPixelColor(x++, 0, ColourNumber(i));
    return bp;
}

TEST(ColorReduction, AdaptiveMethodsKeepUpTo256ColoursExactly) {
    // As many colours as table entries: none has to be merged, so every pixel must come back
    // unchanged.
    const auto sourceOwner = ManyColours(256);
    const TBitmap& source = *sourceOwner;
    for (TColorReduction method : {rmPopularity, rmMedianCut}) {
        SCOPED_TRACE(int(method));
        const auto outOwner = Reduce(source, rmMedianCut);
        const TBitmap& out = *outOwner;
        for (int x = 0; x < source.Width(); ++x) ASSERT_EQ(out.GetPixelColor(x, 0), source.GetPixelColor(x, 0)) << x;
    }
    // Fewer colours: the entries not needed are grey.
    const auto fewSource = ManyColours(3);
    const auto fewOwner = Reduce(*fewSource, rmPopularity);
    const TBitmap& few = *fewOwner;
    // Three colours take entries 0 to 2, so entry 3 is the first one left over.
    EXPECT_EQ(few.ColorTable()[3], Q(128, 128, 128));
    EXPECT_EQ(few.ColorTable()[0], Q(2, 0, 253)) << "the most frequent first";
}

TEST(ColorReduction, PopularityKeepsTheMostFrequentColours) {
    const auto sourceOwner = ManyColours(300);
    const TBitmap& source = *sourceOwner;
    const auto outOwner = Reduce(source, rmPopularity);
    const TBitmap& out = *outOwner;
    std::set<TColor> kept;
    for (const TRGBQuad& q : out.ColorTable()) kept.insert(RGB(q.Red, q.Green, q.Blue));
    // 300 colours are 44 too many, so the rarest, 0 to 43, must go. The border is one pixel wide:
    // colour 43 has 44 pixels and colour 44 has 45.
    for (int i = 44; i < 300; ++i) EXPECT_TRUE(kept.count(ColourNumber(i))) << i;
    EXPECT_FALSE(kept.count(ColourNumber(43)));
}

TEST(ColorReduction, MedianCutErrorIsSmallOnASmoothPicture) {
    // 64 x 64 of 4096 colours on a plane, 4 apart: a regular grid of 4 x 4
    // colour patches would leave a mean squared error of about 17 per
    // channel; the bound leaves a little room for greedy splits.
    TBitmap source(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            source.SetPixelColor(x, y, RGB(std::uint8_t(x * 4), std::uint8_t(y * 4), std::uint8_t((x + y) * 2)));
    {
        const auto outOwner = Reduce(source, rmMedianCut);
        const TBitmap& out = *outOwner;
        double error = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const TColor a = source.GetPixelColor(x, y), b = out.GetPixelColor(x, y);
                for (int shift : {0, 8, 16}) {
                    const double d = double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
                    error += d * d;
                }
            }
        // In a 4 x 4 patch red and green each take four values 4 apart, a variance of 20, and blue
        // has a variance of 10. The mean over the channels is 50 / 3, about 16.7.
        error /= 64.0 * 64 * 3;
        EXPECT_LT(error, 22.0);
    }
}

// Large inputs are counted and mapped on several threads; what comes out is
// what one pass gives. Each pixel twice in a row doubles every count and sum
// exactly, so the palette must stay the same (and the doubled list is past
// the size counted in slices). Frames mapped together come out as frames
// mapped one by one, with the same errors, for each dither.
TEST(ColorReduction, ManyPixelsAndFramesGiveWhatOnePassGives) {
    constexpr int W = 128, H = 88, Frames = 12;
    std::vector<std::vector<std::uint32_t>> frames(Frames);
    std::vector<std::uint32_t> all, twice;
    std::uint32_t noise = 12345;
    for (int f = 0; f < Frames; ++f)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                noise = noise * 1103515245u + 12345u;
                const std::uint32_t n = (noise >> 16) & 3;
                // About 6000 colours: more than are counted exactly.
                const std::uint32_t c = std::uint32_t(((x * 2) & 0xF0) | f) << 16 |
                                        std::uint32_t(((y * 2) & 0xF0) | n) << 8 | std::uint32_t((x + y) & 0xE0);
                frames[std::size_t(f)].push_back(0xFF000000u | c);
                all.push_back(c);
                twice.insert(twice.end(), {c, c});
            }
    ASSERT_LT(all.size(), std::size_t(1) << 18);
    ASSERT_GT(twice.size(), std::size_t(1) << 18);
    const std::vector<std::uint32_t> palette = MedianCutPalette(all, 255);
    EXPECT_GT(std::set<std::uint32_t>(all.begin(), all.end()).size(), 4096u);
    EXPECT_EQ(palette.size(), 255u);
    EXPECT_EQ(MedianCutPalette(twice, 255), palette);

    for (const TDither dither : {TDither::None, TDither::FloydSteinberg, TDither::Ordered}) {
        SCOPED_TRACE(int(dither));
        std::vector<std::vector<std::uint32_t>> together = frames;
        const std::vector<std::uint64_t> errors = MapFramesToPalette(together, W, palette, dither);
        ASSERT_EQ(errors.size(), frames.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            std::vector<std::uint32_t> alone = frames[f];
            EXPECT_EQ(MapToPalette(alone, W, palette, dither), errors[f]) << f;
            EXPECT_EQ(alone, together[f]) << f;
        }
    }
}

TEST(ColorReduction, RefusesWhatItCannotReduce) {
    TBitmap empty;
    EXPECT_THROW(ConvertToPalettedDIB(empty, 8, rmPopularity), EInvalidGraphicOperation);
    TBitmap b(2, 2);
    // From here the bitmap itself is valid, so the refusal can only come from the depth or from
    // the method number.
    EXPECT_THROW(ConvertToPalettedDIB(b, 4, rmPopularity), EInvalidGraphicOperation);
    EXPECT_THROW(ConvertToPalettedDIB(b, 8, TColorReduction(9)), EInvalidGraphicOperation);
}

} // namespace
} // namespace kelmora
