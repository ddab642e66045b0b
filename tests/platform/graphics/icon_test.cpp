// Icons (ICO files with DIB or PNG images) and animated cursors (RIFF "ACON").
#include <gtest/gtest.h>

#include <functional>

#include "GraphicsTestSupport.h"
#include "platform/graphics/AnimatedCursor.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/PngFormat.h"

namespace kelmora {
namespace {

// ICO, DIB and RIFF numbers are stored low byte first, so they are written byte by byte and do not
// depend on the machine's byte order.
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
// Writes exactly four characters and no terminator, so a shorter chunk name has to be padded with
// a space, as in "seq ".
void Put4(std::vector<std::uint8_t>& v, const char* id) {
    for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(id[i]));
}

// The test picture, 3 x 2: colour c(x, y) with the top-left pixel masked.
TColor PixelColour(int x, int y) { return RGB(std::uint8_t(40 + 80 * x), std::uint8_t(60 + 100 * y), 200); }
bool Masked(int x, int y) { return x == 0 && y == 0; }

// An icon image as a DIB: info header (twice the height), table, colour rows
// and AND mask rows, both bottom-up. Paletted depths index a table of the
// six colours; 32 bits carry alpha in the fourth byte.
std::vector<std::uint8_t> DibImage(int bpp, std::uint8_t alpha = 0) {
    const int w = 3, h = 2;
    std::vector<std::uint8_t> v;
    Put32(v, 40);
    Put32(v, w);
    // The height covers the colour rows and the mask rows together, so a picture 2 high is stored
    // as 4.
    Put32(v, 2 * h);
    Put16(v, 1);
    Put16(v, std::uint16_t(bpp));
    // The six remaining header fields stay zero. A zero colour count means a full table, which is
    // why 1 << bpp entries follow below.
    for (int i = 0; i < 6; ++i) Put32(v, 0);
    if (bpp <= 8)
        for (int i = 0; i < (1 << bpp); ++i) {
            // Table entries past the six colours are black. With 1 bit only the first two colours
            // fit, so that depth shows just PixelColour(0, 0) and PixelColour(1, 0).
            const TColor c = i < 6 ? PixelColour(i % 3, i / 3) : clBlack;
            v.insert(v.end(), {GetBValue(c), GetGValue(c), GetRValue(c), 0});
        }
    // Rows are padded to whole groups of 4 bytes: three pixels take 4 bytes at 1, 4 and 8 bits,
    // and 12 bytes at 24 and 32 bits.
    const int stride = ((w * bpp + 31) / 32) * 4;
    for (int y = h - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(std::size_t(stride), 0);
        for (int x = 0; x < w; ++x) {
            const TColor c = PixelColour(x, y);
            const int index = y * 3 + x;
            // The leftmost pixel is in the highest bit, and only the low bit of the index fits.
            if (bpp == 1) row[0] = std::uint8_t(row[0] | ((index & 1) << (7 - x)));
            // Two pixels share a byte, the left one in the high half.
            if (bpp == 4) row[std::size_t(x / 2)] = std::uint8_t(row[std::size_t(x / 2)] | (index << (x % 2 ? 0 : 4)));
            if (bpp == 8) row[std::size_t(x)] = std::uint8_t(index);
            if (bpp >= 24) {
                std::uint8_t* p = &row[std::size_t(x * (bpp / 8))];
                p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
                // With the default alpha of 0 every fourth byte is zero, so only the mask can tell
                // which pixels are transparent.
                if (bpp == 32) p[3] = Masked(x, y) ? 0 : alpha;
            }
        }
        v.insert(v.end(), row.begin(), row.end());
    }
    // Each mask row is one byte of bits and three of padding. A set bit means transparent, and
    // 0x80 is column 0, the only column that can be masked. Rows run bottom-up, so the top row's
    // mask is the last 4 bytes of the image.
    for (int y = h - 1; y >= 0; --y) v.insert(v.end(), {std::uint8_t(Masked(0, y) ? 0x80 : 0), 0, 0, 0});
    return v;
}

// One picture for IcoFile. The size and depth go into the directory only and are not checked
// against Bytes, so the caller has to keep them in step.
struct IcoImage {
    int Width, Height, Bpp;
    std::vector<std::uint8_t> Bytes;
};

// Builds a 6-byte header, a 16-byte directory entry for each image and then the image data in the
// same order. Type 1 is an icon file, type 2 a cursor file.
std::vector<std::uint8_t> IcoFile(const std::vector<IcoImage>& images, std::uint16_t type = 1) {
    std::vector<std::uint8_t> v;
    Put16(v, 0);
    Put16(v, type);
    Put16(v, std::uint16_t(images.size()));
    // The first image starts right after the directory, at 22 for one image and at 54 for three.
    // Each entry then moves the offset on by the size of its image.
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (const IcoImage& i : images) {
        // The directory holds the visible height, not the doubled one in the DIB header.
        v.insert(v.end(), {std::uint8_t(i.Width), std::uint8_t(i.Height), 0, 0});
        Put16(v, 1);
        Put16(v, std::uint16_t(i.Bpp));
        Put32(v, std::uint32_t(i.Bytes.size()));
        Put32(v, offset);
        offset += std::uint32_t(i.Bytes.size());
    }
    for (const IcoImage& i : images) v.insert(v.end(), i.Bytes.begin(), i.Bytes.end());
    return v;
}

// The expected picture: its colours (the 1-bit table holds two of them) and
// a transparent top-left pixel.
void ExpectPicture(const TBitmap& b, int bpp) {
    // A wrong size ends this helper before any pixel is read outside the rows. It does not end the
    // calling test.
    ASSERT_EQ(b.Width(), 3);
    ASSERT_EQ(b.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The 1-bit image keeps the low bit of the index: pixel (2, 1) has index 5, stored as
            // 1, and shows the colour of pixel (1, 0).
            const int index = bpp == 1 ? (y * 3 + x) & 1 : y * 3 + x;
            const auto px = reinterpret_cast<const std::uint32_t*>(b.ScanLine(y))[x];
            // The masked pixel is checked for transparency only; its colour is left open.
            EXPECT_EQ(PixelIsOpaque(px), !Masked(x, y)) << x << "," << y;
            if (!Masked(x, y)) {
                EXPECT_EQ(PixelToColor(px), PixelColour(index % 3, index / 3)) << x << "," << y;
            }
        }
}

TEST(Icon, ReadsEachDepthWithItsMask) {
    for (int bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bpp);
        TMemoryStream s = StreamOf(IcoFile({{3, 2, bpp, DibImage(bpp)}}));
        TIcon icon;
        icon.LoadFromStream(s);
        EXPECT_TRUE(icon.GetTransparent());
        EXPECT_EQ(icon.GetWidth(), 3);
        ExpectPicture(icon.Image(), bpp);
        // Drawn: the masked pixel leaves the canvas as it was.
        TBitmap canvas(3, 2);
        // A background that is not among the picture's colours, so an untouched pixel cannot be
        // mistaken for a drawn one.
        canvas.Canvas().Brush.Color = clLime;
        canvas.Canvas().FillRect(Rect(0, 0, 3, 2));
        canvas.Canvas().Draw(0, 0, icon);
        EXPECT_EQ(canvas.GetPixelColor(0, 0), clLime);
        EXPECT_EQ(canvas.GetPixelColor(2, 1), bpp == 1 ? PixelColour(1, 0) : PixelColour(2, 1));
    }
}

TEST(Icon, AlphaPngAndTheLargestImage) {
    // 32 bits with alpha: the alpha decides, not the mask (here all opaque).
    std::vector<std::uint8_t> alpha = DibImage(32, 200);
    // The last 8 bytes are the two mask rows. Clearing both leaves the alpha of 0 in the top-left
    // pixel as the only sign that it is transparent.
    alpha[alpha.size() - 8] = 0;
    alpha[alpha.size() - 4] = 0;
    TMemoryStream s = StreamOf(IcoFile({{3, 2, 32, alpha}}));
    TIcon icon;
    icon.LoadFromStream(s);
    ExpectPicture(icon.Image(), 32);

    // A PNG image among smaller DIB ones: the largest is shown.
    TBitmap big(5, 4);
    // A marker colour that the small images do not contain shows that the pixels, not just the
    // size, come from the PNG.
    big.SetPixelColor(1, 1, RGB(1, 2, 3));
    big.SetPixelColor(0, 0, clNone);
    TMemoryStream both =
        StreamOf(IcoFile({{3, 2, 8, DibImage(8)}, {5, 4, 32, WritePNG(big)}, {3, 2, 24, DibImage(24)}}));
    icon.LoadFromStream(both);
    // All three images are counted although only one is shown. The largest stands in the middle,
    // so taking simply the first or the last image would fail.
    EXPECT_EQ(icon.ImageCount(), 3);
    ASSERT_EQ(icon.GetWidth(), 5);
    EXPECT_EQ(icon.Image().GetPixelColor(1, 1), RGB(1, 2, 3));
    EXPECT_FALSE(PixelIsOpaque(reinterpret_cast<const std::uint32_t*>(icon.Image().ScanLine(0))[0]));

    // Saved and read back: the same picture.
    TMemoryStream saved;
    icon.SaveToStream(saved);
    saved.SetPosition(0);
    TIcon back;
    back.LoadFromStream(saved);
    ASSERT_EQ(back.GetWidth(), 5);
    // Whole 32-bit values are compared, so transparency has to survive the round trip as well as
    // colour.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(back.Image().ScanLine(y))[x],
                      reinterpret_cast<const std::uint32_t*>(icon.Image().ScanLine(y))[x]);
    // The size belongs to the loaded image and cannot be set to another value.
    EXPECT_THROW(back.SetWidth(4), EInvalidGraphicOperation);
}

TEST(Icon, DamagedFilesAreRefusedAndChangeNothing) {
    const std::vector<std::uint8_t> good = IcoFile({{3, 2, 8, DibImage(8)}});
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    // Offsets for these edits: the type is at 2, the image count at 4, the image's size at 14 and
    // its offset at 18. The DIB starts at 22, with its width at 22 + 4 and its depth at 22 + 14.
    // The whole file is 1102 bytes, so a size of 0xFFFF runs past the end, and 0x40 in the third
    // width byte makes the width 4194307.
    const std::pair<const char*, Edit> cases[] = {
        {"empty", [](auto& v) { v.clear(); }},
        {"cut in the directory", [](auto& v) { v.resize(10); }},
        {"cut in the image", [](auto& v) { v.resize(v.size() - 20); }},
        {"type 3", [](auto& v) { v[2] = 3; }},
        {"no images", [](auto& v) { v[4] = 0; }},
        {"image past the end", [](auto& v) { v[14] = 0xFF, v[15] = 0xFF; }},
        {"image inside the directory", [](auto& v) { v[18] = 2; }},
        {"2 bits per pixel", [](auto& v) { v[22 + 14] = 2; }},
        {"huge width", [](auto& v) { v[22 + 6] = 0x40; }},
        {"damaged PNG",
         [](auto& v) {
             v.resize(22);
             v.insert(v.end(), PNGSignature, PNGSignature + 8);
             v.resize(60, 0x11);
             v[14] = 38;
         }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> bytes = good;
        edit(bytes);
        TMemoryStream s = StreamOf(bytes);
        TIcon icon;
        // A good icon is loaded first, so that the failed load has a picture it could destroy.
        TMemoryStream first = StreamOf(IcoFile({{3, 2, 4, DibImage(4)}}));
        icon.LoadFromStream(first);
        try {
            icon.LoadFromStream(s);
            // Reached only if the damaged file was accepted. Another exception type is not caught
            // below and also fails the test.
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Icon image is not valid");
        }
        // Loading must finish checking the new file before it replaces the old image, or this
        // picture would be gone or half changed.
        ExpectPicture(icon.Image(), 4);
    }
}

// A RIFF "ACON" file: icons, optional rate and seq chunks.
std::vector<std::uint8_t> AniFile(const std::vector<std::vector<std::uint8_t>>& icons, std::uint32_t steps,
                                  std::uint32_t defaultRate, const std::vector<std::uint32_t>& rates,
                                  const std::vector<std::uint32_t>& sequence, std::uint32_t flags = 1) {
    std::vector<std::uint8_t> body;
    Put4(body, "ACON");
    Put4(body, "anih");
    Put32(body, 36);
    // Nine fields of 4 bytes make the 36 announced above. Flag 1 says the frames are icons, and 2
    // is added when a sequence chunk follows.
    for (std::uint32_t v :
         {36u, std::uint32_t(icons.size()), steps, 0u, 0u, 0u, 0u, defaultRate, flags | (sequence.empty() ? 0u : 2u)})
        Put32(body, v);
    auto list = [&body](const char* id, const std::vector<std::uint32_t>& values) {
        if (values.empty()) return;
        Put4(body, id);
        Put32(body, std::uint32_t(4 * values.size()));
        for (std::uint32_t v : values) Put32(body, v);
    };
    list("rate", rates);
    list("seq ", sequence);
    std::vector<std::uint8_t> fram;
    // The list's type name counts as part of its size, so it goes into the buffer before the
    // icons.
    Put4(fram, "fram");
    for (const auto& icon : icons) {
        Put4(fram, "icon");
        Put32(fram, std::uint32_t(icon.size()));
        fram.insert(fram.end(), icon.begin(), icon.end());
        // Chunks start at even offsets: an odd icon gets a zero byte that its own size does not
        // include, but the size of the list does.
        if (icon.size() & 1) fram.push_back(0);
    }
    Put4(body, "LIST");
    Put32(body, std::uint32_t(fram.size()));
    body.insert(body.end(), fram.begin(), fram.end());
    std::vector<std::uint8_t> v;
    Put4(v, "RIFF");
    Put32(v, std::uint32_t(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

TEST(AnimatedCursor, StepsShowTheirIconsForTheirRates) {
    // Two images that differ only in depth, so that a step reveals which of them it shows.
    const auto a = IcoFile({{3, 2, 8, DibImage(8)}}, 2);
    const auto b = IcoFile({{3, 2, 1, DibImage(1)}}, 2);
    struct Case {
        std::uint32_t Steps;
        std::vector<std::uint32_t> Rates, Sequence;
        std::vector<int> Shown;
        std::vector<std::uint32_t> Expected;
    } cases[] = {
        {3, {6, 1, 3}, {1, 0, 1}, {1, 0, 1}, {6, 1, 3}},
        {2, {}, {}, {0, 1}, {9, 9}}, // no rate chunk: the header's rate
    };
    for (const Case& c : cases) {
        TMemoryStream s = StreamOf(AniFile({a, b}, c.Steps, 9, c.Rates, c.Sequence));
        TAnimatedCursorImage cursor;
        cursor.LoadFromStream(s);
        ASSERT_EQ(cursor.FrameCount(), int(c.Shown.size()));
        for (int i = 0; i < cursor.FrameCount(); ++i) {
            EXPECT_EQ(cursor.Frame(i).JiffRate(), c.Expected[std::size_t(i)]);
            // Icon 0 is 8 bits, icon 1 is 1 bit: pixel (1, 1) tells them apart.
            const TColor shown = cursor.Frame(i).Icon().Image().GetPixelColor(1, 1);
            // Pixel (1, 1) has index 4. The 8-bit icon shows that colour, while the 1-bit one
            // keeps the low bit, 0, and shows PixelColour(0, 0).
            EXPECT_EQ(shown, c.Shown[std::size_t(i)] == 0 ? PixelColour(1, 1) : PixelColour(0, 0)) << i;
        }
        // The count itself is the first index out of range.
        EXPECT_THROW(cursor.Frame(int(c.Shown.size())), EListError);

        // Written and read back: the same steps.
        TMemoryStream saved;
        cursor.SaveToStream(saved);
        saved.SetPosition(0);
        TAnimatedCursorImage back;
        back.LoadFromStream(saved);
        ASSERT_EQ(back.FrameCount(), cursor.FrameCount());
        for (int i = 0; i < back.FrameCount(); ++i) {
            EXPECT_EQ(back.Frame(i).JiffRate(), cursor.Frame(i).JiffRate());
            EXPECT_EQ(back.Frame(i).Icon().Image().GetPixelColor(1, 1),
                      cursor.Frame(i).Icon().Image().GetPixelColor(1, 1));
        }
    }
    // A bitmap takes the first step, drawn on its brush colour.
    TMemoryStream s = StreamOf(AniFile({a}, 1, 6, {}, {}));
    TAnimatedCursorImage cursor;
    cursor.LoadFromStream(s);
    TBitmap bitmap;
    bitmap.Assign(&cursor);
    ASSERT_EQ(bitmap.Width(), 3);
    // The masked pixel takes the bitmap's white brush, since a plain bitmap copy needs some colour
    // there.
    EXPECT_EQ(bitmap.GetPixelColor(0, 0), clWhite);
    EXPECT_EQ(bitmap.GetPixelColor(1, 0), PixelColour(1, 0));
    // An icon it refuses.
    EXPECT_THROW(bitmap.Assign(&cursor.Frame(0).Icon()), EConvertError);
}

TEST(AnimatedCursor, DamagedFilesAreRefused) {
    const auto icon = IcoFile({{3, 2, 8, DibImage(8)}}, 2);
    // Each entry breaks one agreement between the parts of the file: a sequence may name only
    // icons that exist, rates must cover all steps, and without a sequence the steps may not
    // exceed the frames. The huge step count comes with a sequence of one entry, so it must be
    // refused by comparing it with the data present.
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"not RIFF", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'A', 'C', 'O', 'N'}},
        {"no header", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'C', 'O', 'N'}},
        {"fewer icons than frames", AniFile({icon}, 1, 6, {}, {}, 1)},
        {"raw bitmap frames", AniFile({icon}, 1, 6, {}, {}, 0)},
        {"step shows a missing icon", AniFile({icon}, 2, 6, {}, {0, 1})},
        {"short rate chunk", AniFile({icon}, 2, 6, {6}, {0, 0})},
        {"steps past the frames without seq", AniFile({icon}, 2, 6, {}, {})},
        {"damaged icon", AniFile({std::vector<std::uint8_t>(icon.begin(), icon.end() - 30)}, 1, 6, {}, {})},
        {"huge step count", AniFile({icon}, 0x7FFFFFFF, 6, {}, {0})},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::uint8_t> b = bytes;
        // AniFile counts the icons itself, so the two numbers can disagree only by a later edit.
        // The frame count follows the 12-byte RIFF start, the 8-byte chunk head and the 4-byte
        // size field, at offset 24.
        if (std::string(name) == "fewer icons than frames") b[12 + 8 + 4] = 2; // frames field
        TMemoryStream s = StreamOf(b);
        TAnimatedCursorImage cursor;
        try {
            cursor.LoadFromStream(s);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Animated cursor image is not valid");
        }
        // A refused file must leave no steps behind, not even those read before the damage was
        // found.
        EXPECT_TRUE(cursor.GetEmpty());
    }
    // A chunk size past the end of the file.
    std::vector<std::uint8_t> b = AniFile({icon}, 1, 6, {}, {});
    // Offset 16 holds the size of the header chunk. 0xFFFF claims 65535 bytes, far more than the
    // file has.
    b[16] = 0xFF, b[17] = 0xFF;
    TMemoryStream s = StreamOf(b);
    TAnimatedCursorImage cursor;
    EXPECT_THROW(cursor.LoadFromStream(s), EInvalidGraphic);
}

} // namespace
} // namespace kelmora
