// TCanvas drawing, the nearest-neighbour blit and the transparent stretch draw.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Bitmap.h"

namespace kelmora {
namespace {

// Checks canvas drawing by comparing bitmap pixels with results worked out inside the tests. The
// larger blit tests give a generated source to both ReferenceBlit and StretchBlit, drawing on two
// equal backgrounds that are then compared as flat pixel lists. The reference takes origin and
// clip as arguments, while StretchBlit finds them on the canvas, so they must be set there before
// the call. The remaining tests compare fills, frames, graphics and the transparent stretch with
// literal pixels or short strings. Background pixels have a zero top byte and drawn pixels are
// opaque, which tells untouched pixels from written ones.
TRGBQuad Q(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }

// Indexes the row as 32-bit words, so it fits pf32bit bitmaps only; on a paletted row, x would
// step over four bytes instead of one pixel. Unlike GetPixelColor, it keeps the top byte that the
// alpha checks need.
std::uint32_t Raw(const TBitmap& b, int x, int y) { return reinterpret_cast<const std::uint32_t*>(b.ScanLine(y))[x]; }
void SetRaw(TBitmap& b, int x, int y, std::uint32_t v) { reinterpret_cast<std::uint32_t*>(b.ScanLine(y))[x] = v; }

// A target whose pixels are all different and transparent, so any write shows.
std::unique_ptr<TBitmap> Background(int w = 10, int h = 8) {
    auto p = std::make_unique<TBitmap>(w, h);
    TBitmap& b = *p;
    // Row and column go into separate bytes, so values stay distinct while w is at most 256. Pixel
    // (5, 3) holds 0x00100305, a value FillRectIsOpaqueAndHonoursOriginAndClip relies on
    // literally.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetRaw(b, x, y, 0x00100000u + std::uint32_t(y * 256 + x));
    return p;
}

std::vector<std::uint32_t> Pixels(const TBitmap& b) {
    std::vector<std::uint32_t> v;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) v.push_back(Raw(b, x, y));
    return v;
}

// 5 x 4 source in the given form; colours repeat so that a colour key hits
// several pixels and, for paletted forms, two entries share one colour.
std::unique_ptr<TBitmap> Source(TPixelFormat f) {
    auto p = std::make_unique<TBitmap>(5, 4, f);
    TBitmap& s = *p;
    if (f == TPixelFormat::pf32bit) {
        // Both constants have a zero top byte, so the alpha key must skip them while the
        // OpaquePixel ones are drawn. The x + y test comes first: (2, 2) gets 0x00FF00FF, and (1,
        // 1) gets 0x00123456.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                SetRaw(s, x, y,
                       (x + y) % 4 == 0
                           ? 0x00FF00FFu
                           : (x == y ? 0x00123456u : OpaquePixel(RGB(std::uint8_t(x * 50), std::uint8_t(y * 60), 7))));
        return p;
    }
    // 2, 16 or 256 entries. The byte casts wrap for large i, but Blue equals i, so entries stay
    // distinct until the last one is overwritten.
    const int n = 1 << s.BitsPerPixel();
    std::vector<TRGBQuad> table;
    for (int i = 0; i < n; ++i) table.push_back(Q(std::uint8_t(i * 16 + 1), std::uint8_t(200 - i), std::uint8_t(i)));
    // With n = 2 this makes both entries equal, so the 1-bit source has a single colour and the
    // key RGB(1, 200, 0) hits all of it. Differing 1-bit indices are exercised by the large-source
    // test instead.
    table[std::size_t(n - 1)] = table[0]; // same RGB under two indices
    s.SetColorTable(table);
    // The index runs from 0 at (0, 0) to 15 at (4, 3). For 4-bit sources 15 is the twin, so that
    // pixel has the colour of entry 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            s.SetPixelColor(x, y,
                            RGB(table[std::size_t((x * 3 + y) % n)].Red, table[std::size_t((x * 3 + y) % n)].Green,
                                table[std::size_t((x * 3 + y) % n)].Blue));
    if (n > 2) {
        // SetPixelColor picks the first of two equal entries; put the twin in by hand.
        std::uint8_t* row = s.ScanLine(3);
        // Gives pixel (0, 3) the last index. In 4-bit rows the left pixel of a pair is the high
        // nibble, so the low nibble, pixel (1, 3), must be preserved. A colour key has to hit this
        // pixel too, although its index is not 0.
        row[0] = s.BitsPerPixel() == 8 ? std::uint8_t(n - 1) : std::uint8_t((row[0] & 0x0F) | ((n - 1) << 4));
    }
    return p;
}

// The blit written out pixel by pixel from its definition.
void ReferenceBlit(TBitmap& target, TPoint origin, TRect clip, TRect dest, const TBitmap& src, TRect srect,
                   TBlitOptions opt) {
    // Extents are held in 64 bits so that offsets and products for the huge rectangles do not
    // overflow. An empty or reversed rectangle on either side draws nothing, which also keeps the
    // divisions below away from zero.
    const std::int64_t dw = dest.Width(), dh = dest.Height(), sw = srect.Width(), sh = srect.Height();
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    for (int ty = std::max(0, clip.Top); ty < std::min(target.Height(), clip.Bottom); ++ty)
        for (int tx = std::max(0, clip.Left); tx < std::min(target.Width(), clip.Right); ++tx) {
            // Moves a device pixel back into the destination rectangle. The cast comes before the
            // subtraction because 0 - INT32_MIN already exceeds an int. The clip above is compared
            // with tx and ty directly, so it is in device coordinates and does not move with the
            // origin.
            const std::int64_t dx = std::int64_t(tx) - dest.Left - origin.X,
                               dy = std::int64_t(ty) - dest.Top - origin.Y;
            if (dx < 0 || dy < 0 || dx >= dw || dy >= dh) continue;
            // Takes the source pixel under the centre of the target pixel. Going from 5 to 12
            // columns, dx = 1 gives 1.5 * 5 / 12 = 0.625, column 0, and dx = 2 gives 1.04, column
            // 1.
            const auto sx = int(srect.Left + std::floor((double(dx) + 0.5) * double(sw) / double(dw)));
            const auto sy = int(srect.Top + std::floor((double(dy) + 0.5) * double(sh) / double(dh)));
            // A source rectangle may reach past the bitmap; those target pixels stay untouched
            // instead of repeating the edge. With srect.Left = -2 unscaled, the first two columns
            // are skipped.
            if (sx < 0 || sy < 0 || sx >= src.Width() || sy >= src.Height()) continue;
            const TColor c = src.GetPixelColor(sx, sy);
            const bool paletted = src.BitsPerPixel() <= 8;
            // Compares resolved colours, so a system colour such as clWindowText works and palette
            // twins both match. clNone as the key colour turns the test off.
            if (opt.Key == TBlitKey::Color && opt.KeyColor != clNone && c == ColorToRGB(opt.KeyColor)) continue;
            // Index keys count only for paletted sources and alpha keys only for device ones; in
            // the other combinations the key is ignored and the pixel is drawn.
            if (opt.Key == TBlitKey::Index && paletted && src.GetPixelIndex(sx, sy) == opt.KeyIndex) continue;
            if (opt.Key == TBlitKey::Alpha && !paletted && !PixelIsOpaque(Raw(src, sx, sy))) continue;
            SetRaw(target, tx, ty, OpaquePixel(c));
        }
}

struct BlitCase {
    const char* Name;
    TRect Dest, Src;
    TPoint Origin{};
    // Far larger than the test targets, so a case that names no clip is limited by the bitmap
    // edges alone.
    TRect Clip = Rect(-1000, -1000, 1000, 1000);
};

// Measured against the 5 x 4 source and the 10 x 8 background. In "origin and clip, scaled", the
// origin moves the destination to columns 2 to 11 and rows 1 to 7, and the clip leaves columns 2
// to 6 and rows 2 to 7.
const BlitCase BlitCases[] = {
    {"unscaled, whole", Rect(0, 0, 5, 4), Rect(0, 0, 5, 4)},
    {"unscaled, moved", Rect(3, 2, 8, 6), Rect(0, 0, 5, 4)},
    {"unscaled, part of the source", Rect(1, 1, 3, 3), Rect(2, 1, 4, 3)},
    {"scaled up", Rect(0, 0, 12, 9), Rect(0, 0, 5, 4)},
    {"scaled down", Rect(1, 1, 4, 3), Rect(0, 0, 5, 4)},
    {"scaled on one axis only", Rect(0, 0, 10, 4), Rect(1, 0, 4, 4)},
    {"hanging off the top-left", Rect(-3, -2, 7, 5), Rect(0, 0, 5, 4)},
    {"hanging off the bottom-right", Rect(8, 6, 20, 20), Rect(0, 0, 5, 4)},
    {"source partly outside, unscaled", Rect(0, 0, 8, 7), Rect(-2, -1, 6, 6)},
    {"source partly outside, scaled", Rect(0, 0, 6, 6), Rect(-2, -2, 7, 7)},
    {"source entirely outside", Rect(0, 0, 6, 6), Rect(5, 0, 9, 4)},
    {"canvas clip", Rect(0, 0, 10, 8), Rect(0, 0, 5, 4), {}, Rect(2, 1, 6, 5)},
    {"canvas origin", Rect(0, 0, 5, 4), Rect(0, 0, 5, 4), {2, -1}},
    {"origin and clip, scaled", Rect(-1, 0, 9, 7), Rect(0, 0, 5, 4), {3, 1}, Rect(0, 2, 7, 8)},
    {"far outside", Rect(100, 100, 110, 110), Rect(0, 0, 5, 4)},
    {"huge rectangles", Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
     Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX)},
    {"zero width", Rect(0, 0, 0, 4), Rect(0, 0, 5, 4)},
    {"negative height", Rect(0, 4, 5, 0), Rect(0, 0, 5, 4)},
    {"empty source rectangle", Rect(0, 0, 5, 4), Rect(3, 3, 3, 1)},
};

// Crosses 4 formats, 7 keys and 19 rectangle cases, 532 comparisons. The trace names the
// combination, since a failed vector comparison alone would not tell which one it was.
TEST(StretchBlit, MatchesThePixelCentreRuleForEveryFormKeyAndRectangle) {
    struct Key {
        const char* Name;
        TBlitOptions Options;
    };
    const Key keys[] = {
        {"no key", {}},
        {"colour key", {TBlitKey::Color, RGB(1, 200, 0), -1}},                 // entry 0 (and its twin) of the tables
        {"colour key (device)", {TBlitKey::Color, RGB(0xFF, 0x00, 0xFF), -1}}, // 0x00FF00FF pixels
        {"system colour key", {TBlitKey::Color, clWindowText, -1}},            // black
        {"colour key none", {TBlitKey::Color, clNone, -1}},
        {"index key", {TBlitKey::Index, clNone, 1}},
        {"alpha key", {TBlitKey::Alpha, clNone, -1}},
    };
    for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf32bit}) {
        const auto srcOwner = Source(f);
        const TBitmap& src = *srcOwner;
        for (const Key& key : keys)
            for (const BlitCase& c : BlitCases) {
                SCOPED_TRACE(testing::Message() << src.BitsPerPixel() << " bits, " << key.Name << ", " << c.Name);
                // Fresh for each combination, so pixels left by one case cannot hide a missing
                // write in the next.
                auto expectedOwner = Background(), actualOwner = Background();
                TBitmap &expected = *expectedOwner, &actual = *actualOwner;
                ReferenceBlit(expected, c.Origin, c.Clip, c.Dest, src, c.Src, key.Options);
                TCanvas& canvas = actual.Canvas();
                canvas.SetOrigin(c.Origin);
                canvas.SetClipRect(c.Clip);
                StretchBlit(canvas, c.Dest, src, c.Src, key.Options);
                // Compares the whole target, so stray writes outside the destination or clip fail
                // as well as wrong colours.
                EXPECT_EQ(Pixels(actual), Pixels(expected));
            }
    }
}

TEST(StretchBlit, LargeUnscaledPalettedSourcesMatchThePixelCentreRule) {
    // Large enough for the tables of whole bytes; odd columns and a clip
    // leave partial bytes at both ends of each row. Bytes come in runs, so
    // that stretches wholly keyed, wholly drawn and mixed all occur.
    for (TPixelFormat f : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit}) {
        // The width is no multiple of 8: a 1-bit row fills 25 bytes and 3 bits of a 26th, and a
        // 4-bit row ends in half a byte.
        TBitmap src(203, 97, f);
        std::vector<TRGBQuad> table;
        for (int i = 0; i < (1 << src.BitsPerPixel()); ++i)
            table.push_back(Q(std::uint8_t(i * 16 + 1), 9, std::uint8_t(i)));
        src.SetColorTable(table);
        std::uint32_t seed = 7;
        // A fixed seed makes the pattern the same on each run. The top byte is taken because the
        // low bits of such a generator repeat after short periods.
        auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
        // With index key 1, 0xFF is a fully keyed byte at 1 bit, 0x11 at 4 bits and 0x01 at 8
        // bits. 0x00 is fully drawn in the three forms, and 0x01 is mixed at 1 and 4 bits.
        const std::uint8_t runValues[] = {0x00, 0x01, 0xFF, 0x11};
        std::uint8_t value = 0;
        int left = 0;
        for (int y = 0; y < src.Height(); ++y)
            for (int b = 0; b < (src.Width() * src.BitsPerPixel() + 7) / 8; ++b) {
                // A run lasts one byte more than the number drawn for left, so 1 to 24 bytes, and
                // continues across row ends because left lives outside the loops.
                if (left-- <= 0) {
                    const std::uint32_t pick = next();
                    value = pick % 5 < 4 ? runValues[pick % 5] : std::uint8_t(next());
                    left = int(next() % 24);
                }
                // Puts a random byte into a run where left is 3, 10 or 17, so that long uniform
                // stretches are interrupted.
                src.ScanLine(y)[b] = left % 7 == 3 ? std::uint8_t(next()) : value;
            }
        // Keyed on either 1-bit value, and keyed pixels written as a given pixel.
        const TBlitOptions keys[] = {{},
                                     {TBlitKey::Index, clNone, 1},
                                     {TBlitKey::Index, clNone, 0},
                                     {TBlitKey::Index, clNone, 0, true, 0x00ABCDEFu}};
        const BlitCase cases[] = {
            {"whole", Rect(0, 0, 203, 97), Rect(0, 0, 203, 97)},
            {"odd source column, moved", Rect(2, 1, 199, 97), Rect(3, 0, 200, 96)},
            {"clipped", Rect(0, 0, 203, 97), Rect(0, 0, 203, 97), {}, Rect(7, 2, 190, 95)},
        };
        for (const TBlitOptions& key : keys)
            for (const BlitCase& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << src.BitsPerPixel() << " bits, key " << int(key.Key) << ", " << c.Name);
                auto expectedOwner = Background(210, 100), actualOwner = Background(210, 100);
                // ReferenceBlit ignores WriteKeyed and leaves keyed pixels alone, while
                // StretchBlit may write KeyedPixel there. Filling both targets with that value
                // first makes the two outcomes equal.
                if (key.WriteKeyed) {
                    // The destination holds KeyedPixel under the drawing, as the option requires.
                    for (auto* b : {expectedOwner.get(), actualOwner.get()})
                        for (int y = 0; y < b->Height(); ++y)
                            for (int x = 0; x < b->Width(); ++x) SetRaw(*b, x, y, key.KeyedPixel);
                }
                ReferenceBlit(*expectedOwner, c.Origin, c.Clip, c.Dest, src, c.Src, key);
                TCanvas& canvas = actualOwner->Canvas();
                canvas.SetClipRect(c.Clip);
                StretchBlit(canvas, c.Dest, src, c.Src, key);
                EXPECT_EQ(Pixels(*actualOwner), Pixels(*expectedOwner));
            }
    }
}

TEST(StretchBlit, SamplesPixelCentres) {
    // 3 source pixels A B C onto 2, 6 and 7 destination pixels.
    TBitmap src(3, 1);
    const TColor abc[] = {clRed, clLime, clBlue};
    for (int x = 0; x < 3; ++x) src.SetPixelColor(x, 0, abc[x]);
    struct Case {
        int Width;
        // For width 2 the centres fall at 0.75 and 2.25, hence A and C. For width 7 they fall at
        // 0.21, 0.64, 1.07, 1.5, 1.93, 2.36 and 2.79, so B gets the third copy. Width 1 samples
        // 1.5, the middle pixel.
        const char* Expected;
    } cases[] = {{2, "AC"}, {6, "AABBCC"}, {7, "AABBBCC"}, {1, "B"}};
    for (const Case& c : cases) {
        TBitmap dst(c.Width, 1);
        StretchBlit(dst.Canvas(), Rect(0, 0, c.Width, 1), src, Rect(0, 0, 3, 1));
        std::string got;
        for (int x = 0; x < c.Width; ++x)
            got += char('A' + (dst.GetPixelColor(x, 0) == clRed ? 0 : dst.GetPixelColor(x, 0) == clLime ? 1 : 2));
        EXPECT_EQ(got, c.Expected) << c.Width;
    }
}

TEST(StretchBlit, DrawingOntoItselfReadsTheOldPixels) {
    TBitmap b(4, 1);
    for (int x = 0; x < 4; ++x) b.SetPixelColor(x, 0, RGB(std::uint8_t(x), 0, 0));
    // Source and destination overlap by two pixels. Reds 0 1 2 3 must become 0 0 1 2; copying left
    // to right in place would spread the first pixel and give 0 0 0 0.
    b.Canvas().CopyRect(Rect(1, 0, 4, 1), b.Canvas(), Rect(0, 0, 3, 1));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixelColor(x, 0), RGB(std::uint8_t(x == 0 ? 0 : x - 1), 0, 0));
}

TEST(Canvas, FillRectIsOpaqueAndHonoursOriginAndClip) {
    auto owner = Background(6, 4);
    TBitmap& b = *owner;
    TCanvas& c = b.Canvas();
    c.Brush.Color = clBtnFace;
    c.SetOrigin({1, 1});
    c.SetClipRect(Rect(0, 0, 4, 3));
    // The origin moves the rectangle to device (-4, -4, 3, 6). Its own right edge stops the fill
    // at x = 3, while the clip, which the origin does not move, stops it at y = 3.
    c.FillRect(Rect(-5, -5, 2, 5));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x < 3 && y < 3;
            EXPECT_EQ(Raw(b, x, y) == OpaquePixel(RGB(0xF0, 0xF0, 0xF0)), inside) << x << "," << y;
        }
    EXPECT_TRUE(b.GetModified()) << "drawing marks the target changed";
    EXPECT_EQ(c.GetPixel(0, 0), RGB(0xF0, 0xF0, 0xF0));
    // Logical (3, 0) is device (4, 1): within the 6 x 4 bitmap, but on the clip's exclusive right
    // edge.
    EXPECT_EQ(c.GetPixel(3, 0), clNone) << "outside the clip";
    c.Brush.Color = clNone;
    // Without this, pixel (5, 3) would lie outside the old clip and stay unchanged whatever the
    // brush did.
    c.ResetClip();
    c.FillRect(Rect(-100, -100, 100, 100));
    EXPECT_EQ(Raw(b, 5, 3), 0x00100305u);
}

TEST(Canvas, DrawingSwitchesAPalettedTargetToDevicePixels) {
    TBitmap b(3, 1, TPixelFormat::pf8bit);
    b.SetColorTable({Q(9, 9, 9), Q(1, 2, 3)});
    b.Bits()[1] = 1;
    // Red is not among the two colours set, so the target must give up its palette. The pixels
    // already there have to be converted through the old table to keep their colours.
    b.Canvas().SetPixel(2, 0, clRed);
    EXPECT_EQ(b.GetPixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(b.GetPixelColor(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(b.GetPixelColor(1, 0), RGB(1, 2, 3));
    EXPECT_EQ(b.GetPixelColor(2, 0), clRed);
}

TEST(Canvas, FrameRectSolidAndDashed) {
    auto outline = [](bool dashed) {
        TBitmap b(8, 4);
        b.Canvas().Brush.Color = clWhite;
        b.Canvas().FillRect(Rect(0, 0, 8, 4));
        b.Canvas().FrameRect(Rect(0, 0, 8, 4), clBlack, dashed);
        std::string rows;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) rows += b.GetPixelColor(x, y) == clBlack ? '#' : '.';
            rows += '/';
        }
        return rows;
    };
    EXPECT_EQ(outline(false), "########/#......#/#......#/########/");
    // Three on, three off, running on clockwise from the top-left corner.
    EXPECT_EQ(outline(true), "###...##/#......#/#......./...###../");
}

// Counts how often a graphic is asked to draw, and where.
class TProbe : public TGraphic {
public:
    std::vector<TRect> Rects;
    void Draw(TCanvas&, const TRect& r) override { Rects.push_back(r); }
    bool GetEmpty() const override { return false; }
    int GetWidth() override { return 3; }
    int GetHeight() override { return 2; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
};

TEST(Canvas, DrawAndStretchDrawHandTheRectangleToTheGraphic) {
    TBitmap b(4, 4);
    TProbe probe;
    b.Canvas().Draw(1, 2, probe);
    b.Canvas().StretchDraw(Rect(0, 0, 4, 4), probe);
    // Draw adds the graphic's 3 x 2 size to the given point, giving (1, 2, 4, 4), while
    // StretchDraw passes its rectangle on unchanged.
    EXPECT_EQ(probe.Rects, (std::vector<TRect>{Rect(1, 2, 4, 4), Rect(0, 0, 4, 4)}));
}

TEST(Bitmap, DrawKeysOnTheTransparentColourOnlyWhenTransparent) {
    TBitmap pic(2, 2);
    pic.SetPixelColor(0, 0, clRed);
    pic.SetPixelColor(1, 0, clLime);
    pic.SetPixelColor(0, 1, clBlue); // bottom-left: the automatic transparent colour
    pic.SetPixelColor(1, 1, clBlue);
    auto plainOwner = Background(4, 4), keyedOwner = Background(4, 4);
    TBitmap &plain = *plainOwner, &keyed = *keyedOwner;
    // Must run before SetTransparent, since it shows that the blue pixels are drawn while the flag
    // is off. Doubling turns each source pixel into a 2 x 2 block, so (0, 3) shows source pixel
    // (0, 1).
    plain.Canvas().StretchDraw(Rect(0, 0, 4, 4), pic);
    pic.SetTransparent(true);
    keyed.Canvas().Draw(0, 0, pic);
    EXPECT_EQ(plain.GetPixelColor(0, 3), clBlue);
    EXPECT_EQ(plain.GetPixelColor(3, 0), clLime);
    EXPECT_EQ(keyed.GetPixelColor(0, 0), clRed);
    EXPECT_EQ(Raw(keyed, 0, 1), 0x00100100u) << "keyed pixel left alone";
    EXPECT_EQ(Raw(keyed, 2, 0), 0x00100002u) << "outside the picture";
}

TEST(TransparentStretchBlt, SizeAndKeyRules) {
    TBitmap pic(2, 1);
    pic.SetPixelColor(0, 0, clWhite);
    pic.SetPixelColor(1, 0, clRed);
    struct Case {
        const char* Name;
        int Width, Height;
        TRect Src;
        TColor Key;
        TBitmap* Bitmap;
        const char* Expected; // row 0 of a 4 x 2 target; W white, R red, . untouched
        const char* Row1;
    };
    TBitmap mono(2, 1, TPixelFormat::pf1bit);
    mono.SetPixelColor(0, 0, clWhite);
    // Width, height and source extents below 1 stand for the bitmap's own, and the two source axes
    // are decided separately. Rect(1, 0, 1, 1) has no width, so the full width from column 0 is
    // used, not from its Left, which gives WWRR.
    const Case cases[] = {
        {"own size, whole source, no key", 0, 0, Rect(0, 0, 0, 0), clNone, &pic, "WR..", "...."},
        {"stretched, keyed on white", 4, 2, Rect(0, 0, 2, 1), clWhite, &pic, "..RR", "..RR"},
        {"negative sizes stand for the bitmap's", -1, -7, Rect(0, 0, -1, -1), clRed, &pic, "W...", "...."},
        {"source width below 1 only", 4, 1, Rect(1, 0, 1, 1), clNone, &pic, "WWRR", "...."},
        {"part of the source", 2, 2, Rect(1, 0, 2, 1), clNone, &pic, "RR..", "RR.."},
        {"system colour key", 2, 1, Rect(0, 0, 2, 1), clWindow, &pic, ".R..", "...."},
        {"palette-relative key", 2, 1, Rect(0, 0, 2, 1), clRed | PaletteRelative, &pic, "W...", "...."},
        {"two-colour bitmap keyed on its white", 4, 1, Rect(0, 0, 2, 1), clWhite, &mono, "..BB", "...."},
        {"two-colour bitmap keyed on its black", 4, 1, Rect(0, 0, 2, 1), clBlack, &mono, "WW..", "...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto owner = Background(4, 2);
        TBitmap& target = *owner;
        TransparentStretchBlt(target.Canvas(), 0, 0, c.Width, c.Height, c.Src, *c.Bitmap, c.Key);
        std::string rows[2];
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const std::uint32_t px = Raw(target, x, y);
                // Opacity is tested first because an untouched background pixel also has colour
                // bits. A drawn pixel of an unexpected colour shows as a question mark, which
                // matches no expected string.
                rows[y] += !PixelIsOpaque(px)            ? '.'
                           : PixelToColor(px) == clWhite ? 'W'
                           : PixelToColor(px) == clRed   ? 'R'
                           : PixelToColor(px) == clBlack ? 'B'
                                                         : '?';
            }
        EXPECT_EQ(rows[0], c.Expected);
        EXPECT_EQ(rows[1], c.Row1);
    }
}

} // namespace
} // namespace kelmora
