// Frames from other pictures: bitmaps, icons and animated cursors as frames,
// their encoding, and a frame handed back to a bitmap.
#include <gtest/gtest.h>

#include <set>

#include "GifTestSupport.h"
#include "gif/GIFImage.h"
#include "platform/graphics/AnimatedCursor.h"
#include "platform/graphics/Icon.h"

namespace kelmora {
namespace {

// Turns bitmaps, icons and animated cursors into GIF frames and checks the colours, transparency,
// delays and version that result. Most tests assign or add a picture, encode it and compare what
// decodes again with the source, either in place through EncodeAndDecode or by saving to a memory
// stream and loading a second image. The default colour reduction is state shared by the tests, so
// those that change it set it again before they end. The failure tests use an empty bitmap,
// damaged BMP bytes and an abort raised from the progress event.
constexpr TColor Fuchsia = RGB(255, 0, 255);

// Encodes every frame, then forgets the bitmaps, so each frame's picture is
// what its compressed data decodes to.
void EncodeAndDecode(TGIFImage& image) {
    // Encoding has to come first: a frame made from a picture holds no compressed data until then,
    // so dropping its bitmap earlier would leave nothing to decode.
    for (int i = 0; i < image.FrameCount(); ++i) image.FrameAt(i)->EncodeBitmap();
    for (int i = 0; i < image.FrameCount(); ++i) image.FrameAt(i)->RenewBitmap();
}

TEST(GifFromPicture, BitmapsOfEachDepthEncodeToTheirOwnColours) {
    struct Case {
        TPixelFormat Format;
        // Expected results: Colors is the table size, BitDepth the bits that size needs (16
        // entries give 4), and CodeSize the LZW minimum code size that opens the encoded data. GIF
        // allows no code size below 2, so the 1-bit row expects 2 and not 1.
        int Colors, BitDepth, CodeSize;
    } cases[] = {{TPixelFormat::pf1bit, 2, 1, 2},
                 {TPixelFormat::pf4bit, 16, 4, 4},
                 {TPixelFormat::pf8bit, 256, 8, 8},
                 {TPixelFormat::pf24bit, 256, 8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Colors);
        TBitmap b(7, 5, c.Format);
        // A checkerboard: cells with an odd x + y are white, the others black. The 24-bit case
        // uses an arbitrary colour instead of black, so colour reduction must keep it exactly for
        // the comparison at the end to hold.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                b.SetPixelColor(x, y,
                                (x + y) % 2                         ? clWhite
                                : c.Format == TPixelFormat::pf24bit ? RGB(9, 99, 199)
                                                                    : clBlack);
        TGIFImage image;
        image.Assign(&b);
        ASSERT_EQ(image.FrameCount(), 1);
        EXPECT_EQ(image.Version(), 1);
        EXPECT_EQ(image.FrameIndex(), 0);
        EXPECT_EQ(image.ScreenWidth(), 7);
        TGIFFrame& frame = *image.FrameAt(0);
        EXPECT_FALSE(frame.GIFItem()->EncodedData) << "a bitmap only, until it is encoded";
        EncodeAndDecode(image);
        const TGIFItem& item = *frame.GIFItem();
        // Count is the size of the table and not the number of colours in use: the 24-bit picture
        // has two colours and still gets 256 entries.
        EXPECT_EQ(item.Colors.Count, std::uint32_t(c.Colors));
        EXPECT_EQ(item.BitDepth, c.BitDepth);
        EXPECT_EQ(item.EncodedData->Memory()[0], c.CodeSize);
        EXPECT_EQ(item.ImageWidth, 7);
        EXPECT_FALSE(frame.LocalColorTableFlag()) << "the first frame supplies the global table";
        // With one frame the image's global table is that frame's own table, so the two maps
        // compare equal and no local table is needed.
        EXPECT_EQ(image.GIFData()->Colors, item.Colors);
        EXPECT_FALSE(frame.Interlaced());
        // Bitmap() decodes here, because EncodeAndDecode dropped the picture, so a match covers
        // the encoder and the decoder together. Colours are compared rather than indices, which
        // leaves the order of the table free.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(frame.Bitmap().GetPixelColor(x, y), b.GetPixelColor(x, y)) << x << "," << y;
    }
}

TEST(GifFromPicture, SecondFrameHasALocalTableAndTheVersionRises) {
    TBitmap a(2, 2, TPixelFormat::pf8bit), b(4, 1, TPixelFormat::pf8bit);
    TGIFImage image;
    image.AddFrame(&a);
    // The version follows the frames added, 1 after the first and 2 after the second, although
    // neither frame has a delay or a transparent colour.
    EXPECT_EQ(image.Version(), 1);
    image.AddFrame(&b);
    EXPECT_EQ(image.Version(), 2);
    // AddFrame makes the frame it added the current one.
    EXPECT_EQ(image.FrameIndex(), 1);
    // The screen takes the larger extent in each direction separately: the width 4 comes from the
    // second bitmap (4 by 1), the height 2 from the first (2 by 2).
    EXPECT_EQ(image.ScreenWidth(), 4);
    EXPECT_EQ(image.ScreenHeight(), 2);
    EncodeAndDecode(image);
    EXPECT_FALSE(image.FrameAt(0)->LocalColorTableFlag());
    EXPECT_TRUE(image.FrameAt(1)->LocalColorTableFlag()) << "even with the same palette";
    EXPECT_EQ(image.FrameAt(0)->GIFItem()->Colors, image.FrameAt(1)->GIFItem()->Colors);
}

TEST(GifFromPicture, ATrueColourBitmapKeepsUpTo256ColoursUnderPopularity) {
    TBitmap b(20, 20, TPixelFormat::pf24bit);
    std::set<TColor> used;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Gives exactly 256 colours: 16 reds up to 15 * 13 = 195 by 16 greens up to 15 * 11 =
            // 165. Blue adds none, since x and x % 16 have the same parity, as have y and y % 16,
            // so red and green already settle it.
            const TColor c = RGB(std::uint8_t(x % 16 * 13), std::uint8_t(y % 16 * 11), std::uint8_t((x * y) % 2 * 255));
            b.SetPixelColor(x, y, c);
            used.insert(c);
        }
    // Guards the premise of the test: a GIF table holds at most 256 entries, so with more colours
    // an exact match could not be expected.
    ASSERT_LE(used.size(), 256u);
    TGIFImage image;
    // No reduction method is set here, so the result depends on the default that the other tests
    // leave behind.
    image.Assign(&b);
    EncodeAndDecode(image);
    TBitmap& decoded = image.FrameAt(0)->Bitmap();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(decoded.GetPixelColor(x, y), b.GetPixelColor(x, y));
}

TEST(GifFromPicture, GrayscaleReductionMarksTheFrameAndTravelsWithIt) {
    SetDefaultColorReduction(rmGrayscale);
    TBitmap b(3, 1);
    b.SetPixelColor(0, 0, RGB(200, 10, 10));
    TGIFImage image;
    image.Assign(&b);
    image.FrameAt(0)->EncodeBitmap();
    // The checks from here on run with popularity as the default again, so Grayscale() has to come
    // from what the frame recorded and not from the current setting.
    SetDefaultColorReduction(rmPopularity);
    EXPECT_TRUE(image.FrameAt(0)->Grayscale());
    TGIFImage copy;
    copy.Assign(image.FrameAt(0));
    EXPECT_TRUE(copy.FrameAt(0)->Grayscale());
    image.FrameAt(0)->RenewBitmap();
    const TColor grey = image.FrameAt(0)->Bitmap().GetPixelColor(0, 0);
    // Weighted grey in integers: 15400 + 1500 + 290 = 17190, and 17190 / 256 truncates to 67. The
    // weights 77, 150 and 29 add up to 256, so white would stay at 255.
    const int level = (77 * 200 + 150 * 10 + 29 * 10) / 256;
    EXPECT_EQ(grey, RGB(std::uint8_t(level), std::uint8_t(level), std::uint8_t(level)));
}

TEST(GifFromPicture, AnIconsClearPixelsTakeAKeyEntryOfFuchsia) {
    TBitmap picture(2, 1);
    picture.SetPixelColor(0, 0, RGB(1, 2, 3));
    // clNone marks the pixel as clear in the icon built from this picture; the other pixel stays
    // opaque.
    picture.SetPixelColor(1, 0, clNone);
    TIcon icon;
    icon.SetImage(picture);
    TBitmap refused;
    // Shows that AddFrame cannot lean on plain bitmap assignment for icons and needs its own
    // conversion.
    EXPECT_THROW(refused.Assign(&icon), EConvertError) << "a bitmap does not take an icon";
    TGIFImage image;
    image.AddFrame(&icon);
    TGIFFrame& frame = *image.FrameAt(0);
    // The key colour is in place as soon as the icon is added, before any encoding, and the clear
    // pixel is already painted with it.
    EXPECT_EQ(frame.TransparentColor(), Fuchsia);
    EXPECT_EQ(frame.Bitmap().GetPixelColor(0, 0), RGB(1, 2, 3));
    EXPECT_EQ(frame.Bitmap().GetPixelColor(1, 0), Fuchsia);
    EncodeAndDecode(image);
    const TGIFColorMap& colors = frame.GIFItem()->Colors;
    bool hasFuchsia = false;
    // Searches the whole table, because the test does not fix which entry the key colour gets.
    for (std::uint32_t i = 0; i < colors.Count; ++i) hasFuchsia |= TripleToColor(colors.Colors[i]) == Fuchsia;
    EXPECT_TRUE(hasFuchsia);

    // A transparent bitmap lends its own transparent colour (here the bottom-left pixel).
    TBitmap keyed(2, 2);
    keyed.SetPixelColor(0, 1, clLime);
    keyed.SetTransparent(true);
    image.AddFrame(&keyed);
    EXPECT_EQ(image.FrameAt(1)->TransparentColor(), clLime);
}

TEST(GifFromPicture, AnIconsMaskAloneDecidesWhatIsTransparentUnderEveryReduction) {
    // Opaque fuchsia and near-fuchsia pixels beside masked ones.
    const TColor shown[3][4] = {{Fuchsia, RGB(250, 4, 250), clNone, clRed},
                                {clNone, Fuchsia, RGB(255, 0, 250), clLime},
                                {clBlue, clNone, clWhite, Fuchsia}};
    TBitmap picture(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) picture.SetPixelColor(x, y, shown[y][x]);
    TIcon icon;
    icon.SetImage(picture);
    const TColorReduction saved = DefaultColorReduction();
    // A reduced palette can fold RGB(250, 4, 250) into fuchsia, and greyscale loses the hue
    // altogether, so a frame that found its clear pixels by colour would mix them up with opaque
    // ones. Each method therefore gets its own round trip.
    for (const TColorReduction method :
         {rmPopularity, rmMedianCut, rmFixed784, rmFixed666, rmChannelRamps, rmGrayscale}) {
        SCOPED_TRACE(int(method));
        SetDefaultColorReduction(method);
        TGIFImage image;
        image.AddFrame(&icon);
        TMemoryStream written;
        image.SaveToStream(written);
        // Writing leaves the position at the end of the stream; without the rewind the load would
        // find nothing to read.
        written.SetPosition(0);
        TGIFImage back;
        back.LoadFromStream(written);
        TGIFFrame& frame = *back.FrameAt(0);
        // A negative index means that the frame has no transparent entry, and the pixel checks
        // below would then have nothing to compare with.
        ASSERT_GE(frame.TransparentIndex(), 0);
        // Compares indices and not colours, since an opaque pixel may share its colour with the
        // transparent entry. Pixel (0, 0) is opaque fuchsia and must not have the transparent
        // index, while (2, 0) is clear and must have it.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(frame.Bitmap().GetPixelIndex(x, y) == frame.TransparentIndex(), shown[y][x] == clNone)
                    << x << "," << y;
    }
    SetDefaultColorReduction(saved);
}

TEST(GifFromPicture, AnAnimatedCursorGivesItsStepsAndTheirDelays) {
    TBitmap picture(2, 2);
    picture.SetPixelColor(1, 1, clNone);
    TIcon icon;
    icon.SetImage(picture);
    TAnimatedCursorImage cursor;
    // Cursor delays count sixtieths of a second and frame delays are milliseconds: 6 * 1000 / 60 =
    // 100, 1 * 1000 / 60 truncates to 16, and 0 stays 0.
    cursor.AddFrame(icon, 6);
    cursor.AddFrame(icon, 1);
    cursor.AddFrame(icon, 0);
    TGIFImage image;
    int changes = 0;
    image.OnChange = [&changes](TObject*) { ++changes; };
    image.Assign(&cursor);
    // Three frames are added but the event fires once, so listeners see the assignment as a single
    // change.
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(image.FrameCount(), 3);
    EXPECT_EQ(image.Version(), 2);
    EXPECT_EQ(image.BackgroundColor(), clWindow);
    EXPECT_EQ(image.FrameIndex(), 2);
    EXPECT_EQ(image.FrameAt(0)->DelayTime(), 100u);
    EXPECT_EQ(image.FrameAt(1)->DelayTime(), 16u);
    EXPECT_EQ(image.FrameAt(2)->DelayTime(), 0u);
    EXPECT_EQ(image.FrameAt(0)->TransparentColor(), Fuchsia);

    // Written: delays in whole hundredths, and the fuchsia entry (there for
    // the clear pixel) is the transparent one.
    TMemoryStream written;
    image.SaveToStream(written);
    written.SetPosition(0);
    TGIFImage back;
    back.LoadFromStream(written);
    ASSERT_EQ(back.FrameCount(), 3);
    EXPECT_EQ(back.FrameAt(0)->DelayHundredths(), 10u);
    // The second truncation: 16 ms / 10 gives 1 hundredth, so this step reads back as 10 ms.
    EXPECT_EQ(back.FrameAt(1)->DelayHundredths(), 1u);
    EXPECT_EQ(back.FrameAt(0)->TransparentColor(), Fuchsia);
    EXPECT_GE(back.FrameAt(0)->TransparentIndex(), 0);

    // Anything else is refused by the generic path.
    TIcon other;
    other.SetImage(picture);
    try {
        // Assign refuses a still icon although AddFrame takes one. The refusal must come before
        // the image is cleared, as the frame count after it shows.
        image.Assign(&other);
        ADD_FAILURE() << "assigned";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TIcon to a TGIFImage");
    }
    EXPECT_EQ(image.FrameCount(), 3);
}

TEST(GifFromPicture, EmptyPicturesAndBadImagesFailClearly) {
    TGIFImage image;
    TBitmap empty;
    // An empty bitmap is accepted and still adds a frame, one without a bitmap, so the failure
    // shows only when that frame is encoded.
    image.AddFrame(&empty);
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.FrameAt(0)->FrameBitmap(), nullptr);
    try {
        image.FrameAt(0)->EncodeBitmap();
        ADD_FAILURE() << "encoded";
    } catch (const EInvalidGraphicOperation& e) {
        EXPECT_EQ(e.Message(), "No GIF Data to write");
    }

    // EncodeFromDIB refuses what is not a 1-, 4- or 8-bit BMP image that fits.
    TBitmap source(3, 2, TPixelFormat::pf8bit);
    TMemoryStream good;
    source.SaveToStream(good);
    const std::vector<std::uint8_t> bytes = good.Bytes();
    const struct {
        const char* Name;
        // At is the byte to overwrite in the BMP file and Keep the length to cut it to, with 0 for
        // no cut. Byte 28 is the low byte of the bit count, 25 the top byte of the height, which
        // 0xFF makes negative, and 11 the second byte of the pixel offset, where 0x10 moves the
        // pixels to 4096 or beyond. Writing 'B' at 0 changes nothing, so only the cut counts.
        std::size_t At;
        std::uint8_t Value;
        std::size_t Keep;
    } cases[] = {{"24 bits", 28, 24, 0},
                 {"2 bits", 28, 2, 0},
                 {"cut short", 0, 'B', 100},
                 {"negative height", 25, 0xFF, 0},
                 {"pixels past the end", 11, 0x10, 0},
                 {"too short", 0, 'B', 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a fresh copy of the good file, so it carries one kind of damage
        // only.
        std::vector<std::uint8_t> b = bytes;
        b[c.At] = c.Value;
        if (c.Keep) b.resize(c.Keep);
        TMemoryStream s;
        s.WriteBuffer(b.data(), b.size());
        TGIFFrame frame(&image);
        try {
            frame.EncodeFromDIB(s);
            ADD_FAILURE() << "encoded";
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), "GIF image encoding error");
        }
    }
}

TEST(GifFromPicture, AnAbortWhileEncodingResetsTheFrame) {
    TBitmap b(4, 4, TPixelFormat::pf8bit);
    TGIFImage image;
    image.Assign(&b);
    // Gives the frame a value to lose: the reset after the abort is seen by this delay going back
    // to 0.
    image.FrameAt(0)->SetDelayTime(50);
    image.OnProgress = [](TObject*, TProgressStage Stage, std::uint8_t, bool, const TRect&, const std::string&) {
        // Waits for a running report, so the abort comes after encoding has begun. EncodeBitmap
        // has to pass the exception on to its caller and leave no partial data in the frame.
        if (Stage == TProgressStage::psRunning) throw EAbort();
    };
    EXPECT_THROW(image.FrameAt(0)->EncodeBitmap(), EAbort);
    EXPECT_FALSE(image.FrameAt(0)->GIFItem()->EncodedData);
    EXPECT_EQ(image.FrameAt(0)->DelayTime(), 0u);
}

TEST(GifFromPicture, AFrameGivesABitmapItsTransparentColour) {
    TBitmap b(2, 1);
    b.SetPixelColor(1, 0, clLime);
    TGIFImage image;
    image.Assign(&b);
    TGIFFrame& frame = *image.FrameAt(0);
    TBitmap plain;
    frame.AssignTo(&plain);
    EXPECT_FALSE(plain.GetTransparent()) << "no transparent colour: left as it was";
    EXPECT_EQ(plain.GetPixelColor(1, 0), clLime);
    frame.SetTransparentColor(clLime);
    TBitmap keyed;
    frame.AssignTo(&keyed);
    EXPECT_TRUE(keyed.GetTransparent());
    EXPECT_EQ(keyed.GetTransparentColor(), clLime);
    // The mode must be fixed: the lime pixel is not the bottom-left one, from which a transparent
    // bitmap without a set colour takes its key.
    EXPECT_EQ(keyed.GetTransparentMode(), TTransparentMode::tmFixed);
}

// A frame taken from a paletted bitmap keys on the bitmap's entry of its
// transparent colour, the first one as the colour setter and the writer have
// it, so drawing it and writing it agree; a GIF frame copied through a bitmap
// keeps the entry it was read with.
TEST(GifFromPicture, AFrameFromAPalettedBitmapKeysOnTheEntryOfItsTransparentColour) {
    using namespace gifbuilder;
    const TColor green = RGB(0, 255, 0), blue = RGB(0, 0, 255);
    // Two rows of four indices. Entry 2 is at positions 2, 4 and 5, entry 1 at 1 and 6, and entry
    // 3 at position 3 alone.
    const Bytes pixels = {0, 1, 2, 3, 2, 2, 1, 0};
    TGIFImage read;
    Load(read, GifBuilder()
                   .Screen(4, 2)
                   .GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}})
                   .GraphicControl(0x01, 0, 2)
                   .Image(FrameRecipe::Pixels(4, 2, pixels))
                   .Trailer()
                   .Build());
    TBitmap throughGIF;
    throughGIF.Assign(&read);
    // Entries 1 and 3 are both blue.
    TBitmap twice(4, 2, TPixelFormat::pf8bit);
    // TRGBQuad lists blue first, so {255, 0, 0, 0} is blue here, while {255, 0, 0} in the GIF
    // table above is red.
    twice.SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 0, 0, 0}, TRGBQuad{0, 255, 0, 0}, TRGBQuad{255, 0, 0, 0}});
    // Writes the indices straight into the rows, as setting pixels by colour could not choose
    // between the two blue entries. Index 5 lands in row 1, column 1.
    for (int i = 0; i < 8; ++i) twice.ScanLine(i / 4)[i % 4] = pixels[std::size_t(i)];
    twice.SetTransparentColor(blue);
    twice.SetTransparent(true);
    const struct {
        const char* Name;
        TBitmap* Source;
        TColor Colour;
        int Index;
    } cases[] = {{"a GIF frame through a bitmap", &throughGIF, green, 2}, {"a colour in two entries", &twice, blue, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        image.Assign(c.Source);
        TGIFFrame& frame = *image.FrameAt(0);
        EXPECT_EQ(frame.TransparentColor(), c.Colour);
        EXPECT_EQ(frame.TransparentIndex(), c.Index);
        TBitmap canvas(4, 2, TPixelFormat::pf32bit);
        // No table entry is white, so a pixel that is still white after drawing was left
        // untouched, which means transparent.
        canvas.Canvas().Brush.Color = clWhite;
        canvas.Canvas().FillRect(TRect{0, 0, 4, 2});
        frame.Draw(canvas.Canvas(), TRect{0, 0, 4, 2}, true);
        // For the bitmap with two blues, position 3 holds entry 3 and must be painted, although
        // its colour equals that of the transparent entry 1. For the GIF frame, positions 2, 4 and
        // 5 stay white.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(canvas.GetPixelColor(i % 4, i / 4) == clWhite, pixels[std::size_t(i)] == c.Index) << i;
        EXPECT_TRUE(frame.DrawOver(canvas.Canvas(), TRect{0, 0, 4, 2}, 0xFFFFFF));
        // Written and read back: the same entry.
        TMemoryStream written;
        image.SaveToStream(written);
        written.SetPosition(0);
        TGIFImage back;
        back.LoadFromStream(written);
        EXPECT_EQ(back.FrameAt(0)->TransparentIndex(), c.Index);
    }
}

TEST(GifFromPicture, FillColorMapSwapsQuadsIntoTriples) {
    // Quads are blue, green, red and a spare byte, while triples start with red, so {1, 2, 3, 0}
    // becomes {3, 2, 1}.
    const std::uint8_t quads[] = {1, 2, 3, 0, 4, 5, 6, 0};
    TGIFColorMap map;
    // A leftover beyond the two entries being filled, there to show that FillColorMap clears it.
    map.Colors[5] = {9, 9, 9};
    FillColorMap(map, quads, 2);
    EXPECT_EQ(map.Count, 2u);
    EXPECT_EQ(map.Colors[0], (TGIFColorTriple{3, 2, 1}));
    EXPECT_EQ(map.Colors[1], (TGIFColorTriple{6, 5, 4}));
    EXPECT_EQ(map.Colors[5], (TGIFColorTriple{0, 0, 0})) << "the rest is zeroed";
}

} // namespace
} // namespace kelmora
