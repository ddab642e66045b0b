// Frame bitmaps: decoding into paletted bitmaps, the BMP file image, progress,
// failures and drawing.
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "LzwTestSupport.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

// Builds small GIFs in memory, turns their frames into paletted bitmaps and checks the pixels, the
// colour tables, the BMP stream made from the same data and the result of drawing. A frame is
// decoded when its Bitmap() is first asked for and then kept; a failed or aborted decode leaves an
// empty bitmap that the next request tries again. Tests that watch this work load with decode set
// to false, so that nothing is built before they look. The pixel limit and the memory budget are
// static settings of TGIFImage, so tests that change one hold a TGIFLimitsScope.
TGIFImage& LoadInto(TGIFImage& image, const Bytes& gif, bool decode = true) {
    Load(image, gif, decode);
    return image;
}

TEST(GifFrameBitmap, BitsPerPixelAndPixelsByTableDepth) {
    // Bitmaps have 1, 4 or 8 bits a pixel, so the depth a table needs is rounded up: 4 colours
    // need 2 bits and get 4, 32 colours need 5 and get 8.
    struct Case {
        int TableSize;
        int Bpp;
        TPixelFormat Format;
    } cases[] = {{2, 1, TPixelFormat::pf1bit},   {4, 4, TPixelFormat::pf4bit},  {8, 4, TPixelFormat::pf4bit},
                 {16, 4, TPixelFormat::pf4bit},  {32, 8, TPixelFormat::pf8bit}, {64, 8, TPixelFormat::pf8bit},
                 {128, 8, TPixelFormat::pf8bit}, {256, 8, TPixelFormat::pf8bit}};
    for (const Case& c : cases) {
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.TableSize << " colours, interlaced " << interlaced);
            // At each of the three depths a row of 11 pixels does not fill its 4-byte units, so
            // the padding is tested too. With 9 rows all four interlace passes have work: rows 0
            // and 8, then 4, then 2 and 6, then the odd ones.
            const int w = 11, h = 9;
            Bytes indices;
            // Pixel (1, 1) is i = 12, so 84 + 1 = 85, which is index 1 of 4 colours and index 85
            // of 128. As 7 is odd, a row of 11 pixels reaches every index of a table of up to 8
            // colours.
            for (int i = 0; i < w * h; ++i) indices.push_back(std::uint8_t((i * 7 + i / w) % c.TableSize));
            TGIFImage image;
            LoadInto(image, GifBuilder()
                                .Screen(w, h)
                                .GlobalTable(Greys(c.TableSize))
                                .Image(FrameRecipe::Pixels(w, h, indices).Interlace(interlaced))
                                .Trailer()
                                .Build());
            EXPECT_EQ(DIBBitsPerPixel(image.FrameAt(0)->GIFItem()->BitDepth), c.Bpp);
            TBitmap& bitmap = image.FrameAt(0)->Bitmap();
            ASSERT_EQ(bitmap.GetPixelFormat(), c.Format);
            ASSERT_EQ(bitmap.Width(), w);
            ASSERT_EQ(bitmap.Height(), h);
            // The table is as large as the depth allows and not as the GIF's table: 4 colours at 4
            // bits still give 16 entries.
            EXPECT_EQ(bitmap.ColorTable().size(), std::size_t(1) << c.Bpp);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(bitmap.GetPixelIndex(x, y), indices[std::size_t(y * w + x)]) << x << "," << y;
        }
    }
    // Depths from 1 to 8 are valid; these are the values just outside that range and a negative
    // one.
    for (int bad : {0, 9, -1})
        EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { DIBBitsPerPixel(bad); }),
                  "Wrong number of colors; must be a power of 2");
}

TEST(GifFrameBitmap, ColourTableFillsWithGreyAfterTheFramesColours) {
    TGIFImage image;
    std::vector<Rgb> eight = {{1, 2, 3},    {4, 5, 6},    {7, 8, 9},    {10, 11, 12},
                              {13, 14, 15}, {16, 17, 18}, {19, 20, 21}, {22, 23, 24}};
    // Eight colours need 3 bits and get 4, so the bitmap's table has 16 entries, of which the last
    // eight have no colour in the GIF.
    LoadInto(image, GifBuilder().GlobalTable(eight).Image(FrameRecipe::Pixels(1, 1, {7})).Trailer().Build());
    const std::vector<TRGBQuad>& table = image.FrameAt(0)->Bitmap().ColorTable();
    ASSERT_EQ(table.size(), 16u);
    EXPECT_EQ(table[0], (TRGBQuad{3, 2, 1, 0}));
    EXPECT_EQ(table[7], (TRGBQuad{24, 23, 22, 0}));
    for (std::size_t i = 8; i < 16; ++i) EXPECT_EQ(table[i], (TRGBQuad{0x80, 0x80, 0x80, 0})) << i;
}

TEST(GifFrameBitmap, FramesGetTheirOwnTablesWhetherTheyShareOneOrNot) {
    const std::vector<Rgb> global = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};
    std::vector<Rgb> longer = global;
    // longer begins with the four global colours, and a later frame's table is their first two. A
    // reused table that was matched on the common part alone would show up as a wrong size or
    // wrong entries.
    longer.insert(longer.end(), {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
    // The table each frame carries (none: the global one) and its bitmap's depth.
    const struct {
        std::vector<Rgb> Local;
        int Bpp;
    } frames[] = {{{}, 4},     {{{9, 8, 7}, {6, 5, 4}, {3, 2, 1}, {0, 0, 0}}, 4},
                  {{}, 4},     {global, 4},
                  {longer, 4}, {{global[0], global[1]}, 1},
                  {{}, 4}};
    GifBuilder builder;
    builder.Screen(2, 1).GlobalTable(global);
    for (const auto& f : frames) {
        FrameRecipe frame = FrameRecipe::Pixels(2, 1, {0, 1});
        if (!f.Local.empty()) frame.Local(f.Local);
        builder.Image(frame);
    }
    const Bytes gif = builder.Trailer().Build();
    // In stream order and backwards: each frame meets a different table built before it.
    for (bool backwards : {false, true}) {
        TGIFImage image;
        // Nothing is decoded yet, so the order of the Bitmap() calls below is the order in which
        // the tables are built.
        LoadInto(image, gif, false);
        ASSERT_EQ(image.FrameCount(), int(std::size(frames)));
        for (int k = 0; k < image.FrameCount(); ++k) {
            const int i = backwards ? image.FrameCount() - 1 - k : k;
            SCOPED_TRACE(::testing::Message() << "frame " << i << (backwards ? " backwards" : ""));
            const std::vector<Rgb>& colours = frames[i].Local.empty() ? global : frames[i].Local;
            // Starts all grey; the frame's colours then overwrite the front, in the blue, green,
            // red order of TRGBQuad. A two-colour table at 1 bit leaves no grey.
            std::vector<TRGBQuad> expected(std::size_t(1) << frames[i].Bpp, TRGBQuad{0x80, 0x80, 0x80, 0});
            for (std::size_t c = 0; c < colours.size(); ++c)
                expected[c] = TRGBQuad{colours[c].B, colours[c].G, colours[c].R, 0};
            EXPECT_EQ(image.FrameAt(i)->Bitmap().ColorTable(), expected);
        }
    }
}

// Frames of one table hold it together; a new table for one bitmap is its alone.
TEST(GifFrameBitmap, FramesOfOneTableShareItUntilOneGetsAnother) {
    GifBuilder builder;
    builder.Screen(2, 1).GlobalTable(Greys(4));
    for (int i = 0; i < 3; ++i) builder.Image(FrameRecipe::Pixels(2, 1, {0, 1}));
    TGIFImage image;
    LoadInto(image, builder.Trailer().Build());
    TBitmap& first = image.FrameAt(0)->Bitmap();
    const TBitmap& second = image.FrameAt(1)->Bitmap();
    const std::vector<TRGBQuad> before = second.ColorTable();
    EXPECT_EQ(&first.ColorTable(), &second.ColorTable());
    EXPECT_EQ(&image.FrameAt(2)->Bitmap().ColorTable(), &second.ColorTable());
    const std::uint64_t writes = first.PixelWrites();
    first.SetColorTable(std::vector<TRGBQuad>(16, TRGBQuad{1, 2, 3, 0}));
    EXPECT_GT(first.PixelWrites(), writes);
    EXPECT_EQ(first.ColorTable(), std::vector<TRGBQuad>(16, TRGBQuad{1, 2, 3, 0}));
    EXPECT_EQ(second.ColorTable(), before);
    TBitmap copy;
    copy.Assign(const_cast<TBitmap*>(&second));
    EXPECT_EQ(copy.ColorTable(), before);
    copy.SetPixelFormat(TPixelFormat::pf32bit);
    EXPECT_EQ(second.ColorTable(), before) << "a copy's conversion leaves the shared table";
    EXPECT_EQ(second.GetPixelColor(1, 0), copy.GetPixelColor(1, 0));
}

TEST(GifFrameBitmap, DIBStreamLayoutAndItsBitmap) {
    Bytes indices;
    for (int i = 0; i < 30; ++i) indices.push_back(std::uint8_t(i % 16));
    TGIFImage image;
    LoadInto(
        image,
        GifBuilder().Screen(10, 3).GlobalTable(Greys(16)).Image(FrameRecipe::Pixels(10, 3, indices)).Trailer().Build());
    TGIFFrame* frame = image.FrameAt(0);
    TMemoryStream dib;
    // Bytes already in the stream must go: the size checked below is 142, not 146.
    dib.WriteBuffer("junk", 4);
    frame->BuildDIBStream(dib);
    EXPECT_EQ(dib.GetPosition(), 0);
    const Bytes& b = dib.Bytes();
    auto u32 = [&](std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
    };
    auto u16 = [&](std::size_t at) { return b[at] | b[at + 1] << 8; };
    // The headers take 14 + 40 = 54 bytes and the 16 table entries 64, so the pixels start at 118.
    // A row of 10 pixels at 4 bits is 5 bytes, padded to 8, and three rows add 24, which makes
    // 142.
    ASSERT_EQ(b.size(), 142u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(2), 142u);  // bfSize
    EXPECT_EQ(u32(6), 0u);    // reserved
    EXPECT_EQ(u32(10), 118u); // bfOffBits
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 10u);
    EXPECT_EQ(u32(22), 3u);
    EXPECT_EQ(u16(26), 1);
    EXPECT_EQ(u16(28), 4);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 24u); // SizeImage: RowStride 8 x 3
    // The last four fields of the info header, namely the two resolutions and the two colour
    // counts, are left at 0. In a BMP, a colour count of 0 means the full table for the depth.
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(u32(at), 0u);
    EXPECT_EQ(u32(54 + 4 * 5), 0x050505u);
    // Row 0 of the image is the last row in memory: indices 0, 1 -> 0x01.
    EXPECT_EQ(b[118 + 16], 0x01);

    // Loading the BMP image gives the same bitmap as the direct decode.
    TBitmap loaded;
    // Works without a seek because BuildDIBStream leaves the position at 0.
    loaded.LoadFromStream(dib);
    TBitmap& direct = frame->Bitmap();
    EXPECT_EQ(loaded.GetPixelFormat(), direct.GetPixelFormat());
    EXPECT_EQ(loaded.Width(), direct.Width());
    EXPECT_EQ(loaded.Height(), direct.Height());
    EXPECT_EQ(loaded.ColorTable(), direct.ColorTable());
    EXPECT_EQ(std::vector<std::uint8_t>(loaded.Bits(), loaded.Bits() + loaded.ImageSize()),
              std::vector<std::uint8_t>(direct.Bits(), direct.Bits() + direct.ImageSize()));

    // A bad bit depth leaves the stream untouched.
    frame->GIFItem()->BitDepth = 0;
    TMemoryStream untouched;
    untouched.WriteBuffer("keep", 4);
    EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { frame->BuildDIBStream(untouched); }),
              "Wrong number of colors; must be a power of 2");
    EXPECT_EQ(untouched.GetSize(), 4);
}

TEST(GifFrameBitmap, BuiltOnceAndReportedThroughTheImage) {
    TGIFImage image;
    // Loaded without decoding, so the handler set below sees the whole decode from its first
    // report to its last.
    LoadInto(image, GifBuilder().GlobalTable(Greys(4)).Image(FrameRecipe::Pixels(3, 3, Bytes(9, 2))).Trailer().Build(),
             false);
    std::vector<std::pair<TProgressStage, int>> reports;
    image.OnProgress = [&](TObject* Sender, TProgressStage Stage, std::uint8_t percent, bool RedrawNow, const TRect& r,
                           const std::string&) {
        EXPECT_EQ(Sender, &image);
        EXPECT_FALSE(RedrawNow);
        EXPECT_EQ(r, TRect{});
        reports.emplace_back(Stage, percent);
    };
    TBitmap* first = &image.FrameAt(0)->Bitmap();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(TProgressStage::psStarting, 0));
    EXPECT_EQ(reports.back(), std::make_pair(TProgressStage::psEnding, 100));
    const std::size_t count = reports.size();
    // The frame and the image both hand out the bitmap that was built first, at the same address,
    // and no new report arrives.
    EXPECT_EQ(&image.FrameAt(0)->Bitmap(), first);
    EXPECT_EQ(&image.Bitmap(), first);
    EXPECT_EQ(reports.size(), count); // not decoded again
    EXPECT_NE(image.GetPalette(), 0u);
}

TEST(GifFrameBitmap, AbortFromProgressLeavesAnEmptyBitmap) {
    TGIFImage image;
    LoadInto(image, GifBuilder().GlobalTable(Greys(4)).Image(FrameRecipe::Pixels(3, 3, Bytes(9, 2))).Trailer().Build(),
             false);
    bool abort = true;
    image.OnProgress = [&](TObject*, TProgressStage Stage, std::uint8_t, bool, const TRect&, const std::string&) {
        // Thrown only while the decode is running, so the starting report gets through and work is
        // under way. EAbort does not reach the caller; an empty bitmap is all it sees.
        if (abort && Stage == TProgressStage::psRunning) throw EAbort();
    };
    EXPECT_TRUE(image.FrameAt(0)->Bitmap().GetEmpty());
    abort = false;
    EXPECT_EQ(image.FrameAt(0)->Bitmap().Width(), 3); // tried again
}

TEST(GifFrameBitmap, FailuresLeaveTheBitmapEmptyAndAreRetried) {
    TGIFImage image;
    LoadInto(image, GifBuilder().GlobalTable(Greys(4)).Image(FrameRecipe::Pixels(2, 1, {1, 2})).Trailer().Build(),
             false);
    TGIFFrame* frame = image.FrameAt(0);
    frame->GIFItem()->BitDepth = 0;
    // The second round shows that the empty bitmap left by the first failure is not taken for a
    // finished one: the same error comes again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { frame->Bitmap(); }),
                  "Wrong number of colors; must be a power of 2");
        ASSERT_NE(frame->FrameBitmap(), nullptr);
        EXPECT_TRUE(frame->FrameBitmap()->GetEmpty());
    }
    // Two bits is the right depth for 4 colours. With it restored, the same frame decodes without
    // being loaded again.
    frame->GIFItem()->BitDepth = 2;
    EXPECT_EQ(frame->Bitmap().GetPixelIndex(1, 0), 2);

    // No code stream at all: an empty bitmap and no error.
    TGIFFrame bare(&image);
    EXPECT_TRUE(bare.Bitmap().GetEmpty());
    EXPECT_EQ(bare.Width(), 0);
}

TEST(GifFrameBitmap, HugeFrameIsRefusedCleanly) {
    // 65535 x 65535 claimed with a few bytes of data.
    Bytes gif = GifBuilder()
                    .GlobalTable(Greys(256))
                    .Image(FrameRecipe::Raw(65535, 65535, {8, 2, 0x00, 0x01, 0}))
                    .Image(FrameRecipe::Pixels(2, 1, {5, 6}))
                    .Trailer()
                    .Build();
    TGIFImage image;
    // 65535 x 65535 is 4294836225 pixels, more than a signed 32-bit number can hold, so the
    // product must be formed in a wider type to be compared with the limit. The refusal must come
    // from the claimed size, as the data is only a few bytes.
    EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { Load(image, gif); }),
              "GIF frame of 65535 x 65535 pixels is over the limit of 268435456 pixels");
    EXPECT_EQ(image.FrameCount(), 1); // frame 0 removed, the rest usable
    // What was the second frame is now frame 0, and its pixel (1, 0) has index 6.
    EXPECT_EQ(image.FrameAt(0)->Bitmap().GetPixelIndex(1, 0), 6);

    TGIFImage lazy;
    // Without decoding, the load succeeds and the huge frame stays in the list; the error then
    // comes each time its pixels are asked for.
    Load(lazy, gif, false);
    TGIFFrame* huge = lazy.FrameAt(0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(huge->Bitmap(), EInvalidGraphicOperation);
        TMemoryStream dib;
        EXPECT_THROW(huge->BuildDIBStream(dib), EInvalidGraphicOperation);
        // The size is checked before anything is written, so the stream stays empty.
        EXPECT_EQ(dib.GetSize(), 0);
    }
    EXPECT_EQ(lazy.FrameAt(1)->Width(), 2);

    // With no other frame the image is left empty but usable.
    TGIFImage alone;
    EXPECT_THROW(
        Load(
            alone,
            GifBuilder().GlobalTable(Greys(256)).Image(FrameRecipe::Raw(65535, 65535, {8, 1, 0, 0})).Trailer().Build()),
        EInvalidGraphicOperation);
    EXPECT_EQ(alone.FrameCount(), 0);
    EXPECT_TRUE(alone.GetEmpty());
    EXPECT_EQ(alone.GetWidth(), 0);
    TBitmap canvas(2, 2, TPixelFormat::pf32bit);
    alone.Draw(canvas.Canvas(), TRect{0, 0, 2, 2});
    // The same object takes a new GIF after the failed load, so that failure left no state behind
    // that blocks it.
    Load(alone, GifBuilder().GlobalTable(Greys(2)).Image(FrameRecipe::Pixels(1, 1, {1})).Trailer().Build());
    EXPECT_EQ(alone.GetWidth(), 1);
}

TEST(GifFrameBitmap, PixelLimitIsASettingAndCoversTheFrameAlone) {
    const TGIFLimitsScope limits;
    // 10 x 10 is exactly the limit and passes, 11 x 10 is over it. The screen of 300 x 300 is far
    // larger but is not counted.
    TGIFImage::SetMaxPixels(100);
    TGIFImage image;
    Load(image, GifBuilder()
                    .Screen(300, 300)
                    .GlobalTable(Greys(4))
                    .Image(FrameRecipe::Pixels(10, 10, Bytes(100, 1)))
                    .Image(FrameRecipe::Pixels(11, 10, Bytes(110, 2)))
                    .Trailer()
                    .Build());
    EXPECT_EQ(image.FrameAt(0)->Width(), 10); // at the limit
    // The load itself did not fail on this frame; it is refused only when its bitmap is asked for.
    EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { image.FrameAt(1)->Bitmap(); }),
              "GIF frame of 11 x 10 pixels is over the limit of 100 pixels");
    EXPECT_EQ(image.DecodedBytes(), 80); // 10 rows of 8 bytes at 4 bits; nothing for the refused one
}

// Past the image's budget the least recently drawn bitmaps are released and
// built again when next needed; a pinned one stays; nothing fails.
TEST(GifFrameBitmap, DecodedFramesOfOneImageStayWithinTheBudget) {
    const TGIFLimitsScope limits;
    // Two frames take 128 bytes and fit, a third would make 192 and does not.
    TGIFImage::SetDecodedBytesLimit(150); // an 8 x 8 frame at 8 bits holds 64 bytes
    GifBuilder builder;
    builder.Screen(8, 8).GlobalTable(Greys(256));
    for (int i = 0; i < 4; ++i) builder.Image(FrameRecipe::Pixels(8, 8, Bytes(64, std::uint8_t(i))));
    TGIFImage image;
    Load(image, builder.Trailer().Build());
    // Reads a pixel and also counts as a use: each call asks for the bitmap, which makes that
    // frame the most recently drawn. The order of these calls therefore decides which frame is
    // released next.
    auto pixel = [&](int i) { return image.FrameAt(i)->Bitmap().GetPixelIndex(3, 3); };
    EXPECT_EQ(pixel(1), 1);
    EXPECT_EQ(pixel(0), 0); // frame 0 is now the most recently drawn
    EXPECT_EQ(image.DecodedBytes(), 128);
    EXPECT_EQ(pixel(2), 2); // releases frame 1, the least recently drawn
    EXPECT_EQ(image.DecodedBytes(), 128);
    EXPECT_EQ(image.FrameAt(1)->FrameBitmap(), nullptr);
    EXPECT_NE(image.FrameAt(0)->FrameBitmap(), nullptr);
    EXPECT_EQ(image.FrameAt(1)->Width(), 8); // measured without building it again
    EXPECT_EQ(image.FrameAt(1)->FrameBitmap(), nullptr);

    {
        // A pin protects its frame for as long as it lives. Frames 0 and 2 are both pinned, so
        // frame 3 can only be added on top: 3 x 64 = 192 bytes, over the limit of 150.
        const TFrameBitmapPin held = image.FrameAt(0)->PinBitmap();
        const TFrameBitmapPin also = image.FrameAt(2)->PinBitmap();
        EXPECT_EQ(pixel(3), 3); // nothing may go: over the budget, no error
        EXPECT_EQ(image.DecodedBytes(), 192);
        EXPECT_EQ(held->GetPixelIndex(3, 3), 0);
        EXPECT_EQ(also->GetPixelIndex(3, 3), 2);
    }
    // The pins ended with the block above. Frame 1 would bring the total to 256 bytes, so at least
    // two other bitmaps must go to get back under 150.
    EXPECT_EQ(pixel(1), 1); // built again; room made from the unpinned
    EXPECT_LE(image.DecodedBytes(), 150);

    // A copy has a budget of its own; destroying frames gives their bytes back.
    TGIFImage other;
    other.Assign(&image);
    EXPECT_LE(other.DecodedBytes(), 150);
    // Empties the source. The copy must still be able to produce frame 3, so it cannot depend on
    // the source's frames.
    image.Assign(nullptr);
    EXPECT_EQ(image.DecodedBytes(), 0);
    EXPECT_EQ(other.FrameAt(3)->Bitmap().GetPixelIndex(0, 0), 3);
}

// Decodes of an image's frames, counted from the progress each one reports.
struct DecodeCounter {
    int Decodes = 0;
    explicit DecodeCounter(TGIFImage& image) {
        image.OnProgress = [this](TObject*, TProgressStage Stage, std::uint8_t, bool, const TRect&,
                                  const std::string&) {
            if (Stage == TProgressStage::psEnding) ++Decodes;
        };
    }
};

// Four 8 x 8 frames of 64 bytes each, drawn in order three times over: the
// whole animation fits the policy (decoded once) or it does not (decoded as
// it plays, the image's current frame and the last PlayingFrames kept).
TEST(GifFrameBitmap, DecodePolicyKeepsASmallAnimationAndStreamsALargeOne) {
    struct Case {
        std::int64_t WholeBytes;
        int PlayingFrames;
        bool Streams;
        int Decodes;  // frame 0 at load, then three rounds
        int MostKept; // decoded frames at any time
    } cases[] = {
        {256, 2, false, 4, 4}, // 4 x 64 bytes: just fits
        {255, 2, true, 10, 3}, // frames 1 to 3 decoded again each round
        {255, 3, true, 4, 4},  // the three others fit the count
        {255, 0, true, 10, 2}, // the frame drawn and the current one
    };
    GifBuilder builder;
    builder.Screen(8, 8).GlobalTable(Greys(256));
    for (int i = 0; i < 4; ++i) builder.Image(FrameRecipe::Pixels(8, 8, Bytes(64, std::uint8_t(i))));
    const Bytes gif = builder.Trailer().Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.WholeBytes << " bytes, " << c.PlayingFrames << " frames");
        TGIFImage image;
        image.SetDecodePolicy({c.WholeBytes, c.PlayingFrames});
        const DecodeCounter counter(image);
        Load(image, gif);
        EXPECT_EQ(image.DecodesAsItPlays(), c.Streams);
        int most = 0;
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(image.FrameAt(i)->Bitmap().GetPixelIndex(2, 5), i);
                most = std::max(most, image.DecodedFrames());
            }
        EXPECT_EQ(counter.Decodes, c.Decodes);
        EXPECT_EQ(most, c.MostKept);
        EXPECT_NE(image.FrameAt(0)->FrameBitmap(), nullptr); // the current frame stays
        EXPECT_EQ(image.DecodedBytes(), 64 * image.DecodedFrames());
    }
}

// Pixel blocks that playback frees are kept for the next frame of their
// size; those an image gives up for good go straight back: a held image's
// decoded frames (all but a pinned one; they decode again when asked for),
// and everything once the image closes, the kept blocks included.
TEST(GifFrameBitmap, HeldImageGivesBackItsDecodedFramesAndClosingGivesBackTheKeptBlocks) {
    constexpr std::size_t FrameBytes = 256 * 256; // large enough to be kept for reuse
    GifBuilder builder;
    builder.Screen(256, 256).GlobalTable(Greys(256));
    for (int i = 0; i < 4; ++i) builder.Image(FrameRecipe::Pixels(256, 256, Bytes(FrameBytes, std::uint8_t(i))));
    const Bytes gif = builder.Trailer().Build();
    const std::size_t kept = pixelmemory::KeepsBlocks() ? FrameBytes : 0;
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "emptied");
        pixelmemory::ReleaseKept();
        auto image = std::make_unique<TGIFImage>();
        image->SetDecodePolicy({0, 1}); // the current frame 0 and the last one drawn
        Load(*image, gif);
        for (int i = 1; i < 4; ++i) image->FrameAt(i)->Bitmap();
        // Frames 1 and 2 went to make room, each block kept for the next decode.
        EXPECT_EQ(image->DecodedFrames(), 2);
        EXPECT_EQ(pixelmemory::KeptBytes(), 0u);
        {
            const TFrameBitmapPin held = image->FrameAt(3)->PinBitmap();
            image->ReleaseDecodedFrames();
            EXPECT_EQ(image->DecodedFrames(), 1);
            EXPECT_EQ(image->FrameAt(0)->FrameBitmap(), nullptr);
            EXPECT_EQ(image->FrameAt(3)->FrameBitmap(), held.get());
            EXPECT_EQ(pixelmemory::KeptBytes(), 0u);    // frame 0's block was not kept
            EXPECT_EQ(image->FrameAt(0)->Width(), 256); // measured, not decoded
            EXPECT_EQ(image->FrameAt(0)->FrameBitmap(), nullptr);
        }
        EXPECT_EQ(image->FrameAt(0)->Bitmap().GetPixelIndex(7, 7), 0);
        EXPECT_EQ(image->FrameAt(2)->Bitmap().GetPixelIndex(7, 7), 2);
        image->FrameAt(2)->RenewBitmap(); // an ordinary free: kept
        EXPECT_EQ(pixelmemory::KeptBytes(), kept);
        if (destroy)
            image.reset();
        else
            image->Assign(nullptr);
        EXPECT_EQ(pixelmemory::KeptBytes(), 0u);
    }
}

// A frame over a white canvas: index 1 is transparent; index 2 is opaque but
// has the same RGB as index 1.
struct DrawFixture {
    TGIFImage Image;
    TBitmap Canvas{4, 2, TPixelFormat::pf32bit};
    DrawFixture() {
        LoadInto(Image, GifBuilder()
                            .Screen(4, 2)
                            .GlobalTable({{0, 0, 0}, {255, 0, 0}, {255, 0, 0}, {0, 0, 255}})
                            .GraphicControl(0x01, 0, 1)
                            .Image(FrameRecipe::Pixels(4, 2, {0, 1, 2, 3, 1, 1, 2, 2}))
                            .Trailer()
                            .Build());
        // Pixels that a draw leaves alone stay white, a colour the frame's table does not have.
        Canvas.Canvas().Brush.Color = clWhite;
        Canvas.Canvas().FillRect(TRect{0, 0, 4, 2});
    }
    std::vector<TColor> Pixels() {
        std::vector<TColor> out;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) out.push_back(Canvas.GetPixelColor(x, y));
        return out;
    }
};

// Indices 1 and 2 are both red, but only 1 is the key. A draw that compared colours would also
// drop the pixels of index 2; the expected rows keep them red and leave white only where the index
// is 1.
TEST(GifFrameBitmap, DrawKeysOnTheTransparentIndex) {
    const TColor w = clWhite, k = clBlack, r = RGB(255, 0, 0), b = RGB(0, 0, 255);
    struct Case {
        const char* Name;
        bool Transparent;
        bool ThroughImage;
        std::vector<TColor> Expected;
        TColor SetColor = clNone; // set as the frame's transparent colour first
        TRect Dest = TRect{0, 0, 4, 2};
    } cases[] = {
        {"frame keyed", true, false, {k, w, r, b, w, w, r, r}},
        {"frame plain", false, false, {k, r, r, b, r, r, r, r}},
        {"image keyed", true, true, {k, w, r, b, w, w, r, r}},
        {"image, flag off", false, true, {k, r, r, b, r, r, r, r}},
        // The colour setter moves the key to the first entry of that colour.
        {"colour set to black", true, false, {w, r, r, b, r, r, r, r}, k},
        {"colour set to blue", true, false, {k, r, r, w, r, r, r, r}, b},
        // A side below 1 stands for the bitmap's own, as the transparent stretch draw has it.
        {"empty rectangle", true, false, {k, w, r, b, w, w, r, r}, clNone, TRect{0, 0, 0, 0}},
        {"inverted rectangle", true, false, {k, w, r, b, w, w, r, r}, clNone, TRect{0, 0, -3, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DrawFixture f;
        EXPECT_EQ(f.Image.FrameAt(0)->TransparentIndex(), 1);
        // Black is entry 0 and blue is entry 3, so the key moves there from index 1 and the pixels
        // of index 1 are drawn red.
        if (c.SetColor != clNone) f.Image.FrameAt(0)->SetTransparentColor(c.SetColor);
        // Only the last two cases have a width below 1. They are drawn through the frame, and the
        // bitmap's own 4 x 2 takes the place of the rectangle's size.
        if (c.Dest.Width() < 1) {
            f.Image.FrameAt(0)->Draw(f.Canvas.Canvas(), c.Dest, c.Transparent);
        } else if (c.ThroughImage) {
            // The image's Draw has no argument for transparency and goes by this flag, so it must
            // be set first.
            f.Image.SetTransparent(c.Transparent);
            f.Image.Draw(f.Canvas.Canvas(), TRect{0, 0, 4, 2});
        } else {
            f.Image.FrameAt(0)->Draw(f.Canvas.Canvas(), TRect{0, 0, 4, 2}, c.Transparent);
        }
        EXPECT_EQ(f.Pixels(), c.Expected);
        EXPECT_EQ(f.Image.FrameAt(0)->TransparentColor(), c.SetColor == clNone ? r : c.SetColor);
        // The frame bitmap keeps its paletted form.
        EXPECT_EQ(f.Image.FrameAt(0)->Bitmap().GetPixelFormat(), TPixelFormat::pf4bit);
    }
}

// What decoding learns of where a frame is not transparent, and the drawing
// that rests on it.
TEST(GifFrameBitmap, DrawnBoundsHoldEveryPixelThatIsNotTransparent) {
    constexpr int W = 16, H = 8;
    // Gives a frame filled with one index, with the listed points set to another.
    auto withPixels = [](std::initializer_list<std::pair<int, int>> at, std::uint8_t fill, std::uint8_t value) {
        Bytes indices(W * H, fill);
        for (const auto& [x, y] : at) indices[std::size_t(y * W + x)] = value;
        return FrameRecipe::Pixels(W, H, indices);
    };
    // 17 pixels of index 1, then the end: one row and the first pixel of the next in stream order.
    std::vector<std::uint32_t> shortCodes{4};
    for (int i = 0; i < W + 1; ++i) shortCodes.push_back(1);
    // With a minimum code size of 2, code 4 clears the table and code 5 ends the stream, so the
    // list is a clear, 17 pixels and the end.
    shortCodes.push_back(5);
    const FrameRecipe shortStream = FrameRecipe::Raw(W, H, lzwtest::Codes(2, shortCodes));
    // Right and Bottom lie one past the last pixel, so a single pixel at (5, 3) gives {5, 3, 6,
    // 4}. Pixels the stream did not reach count as index 0. With key 0 the short stream draws only
    // rows 0 and 1; with key 1 its 17 pixels are the transparent ones, and drawing starts in row
    // 1. Interlaced, the second row in the stream is row 4, so the bottom is 5.
    struct Case {
        const char* Name;
        FrameRecipe Frame;
        int Colors;
        int Key;
        TRect Expected;
    } cases[] = {
        {"all transparent", withPixels({}, 2, 2), 4, 2, TRect{}},
        {"one pixel", withPixels({{5, 3}}, 2, 1), 4, 2, TRect{5, 3, 6, 4}},
        {"two corners, 8 bits", withPixels({{13, 1}, {1, 6}}, 7, 200), 256, 7, TRect{1, 1, 14, 7}},
        {"two corners, 1 bit", withPixels({{2, 0}, {9, 7}}, 1, 0), 2, 1, TRect{2, 0, 10, 8}},
        {"nothing transparent", withPixels({}, 1, 1), 4, 2, TRect{0, 0, W, H}},
        {"stream stops, rest is the key", shortStream, 4, 0, TRect{0, 0, W, 2}},
        {"stream stops, rest is opaque", shortStream, 4, 1, TRect{0, 1, W, H}},
        {"interlaced stream stops", FrameRecipe(shortStream).Interlace(), 4, 0, TRect{0, 0, W, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        Load(image, GifBuilder()
                        .Screen(W, H)
                        .GlobalTable(Greys(c.Colors))
                        .GraphicControl(1, 0, std::uint8_t(c.Key))
                        .Image(c.Frame)
                        .Trailer()
                        .Build());
        TGIFFrame& frame = *image.FrameAt(0);
        frame.Bitmap();
        EXPECT_EQ(frame.DrawnBounds(), c.Expected);

        // Only pixels other than the key change the canvas, and one written since counts.
        const int other = c.Key == 0 ? 1 : 0;
        // The first pass draws with the bounds found after decoding, the second after a pixel was
        // changed through ScanLine.
        for (int pass = 0; pass < 2; ++pass) {
            TBitmap canvas(W, H);
            canvas.Canvas().Brush.Color = clBlue;
            canvas.Canvas().FillRect(TRect{0, 0, W, H});
            frame.Draw(canvas.Canvas(), TRect{0, 0, W, H}, true);
            // The table holds greys, so a pixel that is no longer blue was drawn.
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(canvas.GetPixelColor(x, y) != clBlue, frame.Bitmap().GetPixelIndex(x, y) != c.Key)
                        << "pass " << pass << " at " << x << "," << y;
            // Pixel (0, H - 1) leads the row: the high bits of its first byte.
            std::uint8_t& lead = frame.Bitmap().ScanLine(H - 1)[0];
            const int bpp = frame.Bitmap().BitsPerPixel();
            // Replaces the top bits and keeps the rest. At 4 bits the mask 0xFF >> 4 keeps the low
            // half and the new index is shifted up by 4; at 8 bits nothing is kept.
            lead = std::uint8_t((lead & (0xFF >> bpp)) | (other << (8 - bpp)));
            // After a write the earlier search no longer holds, so the whole frame is given, even
            // where the exact bounds would be smaller.
            EXPECT_EQ(frame.DrawnBounds(), (TRect{0, 0, W, H}));
        }
    }

    // Bounds are found when asked for: for the key of that moment, over the
    // rows the decode reached in the order it wrote them.
    TGIFImage image;
    Load(image,
         GifBuilder().Screen(W, H).GlobalTable(Greys(4)).GraphicControl(1, 0, 0).Image(shortStream).Trailer().Build());
    TGIFFrame& frame = *image.FrameAt(0);
    frame.Bitmap();
    frame.SetTransparentIndex(1);
    // Changed after the decode, which wrote its rows from top to bottom. If the bounds followed
    // the flag as it is now, the last check would give a bottom of 5 and not 2.
    frame.SetInterlaced(true);
    EXPECT_EQ(frame.DrawnBounds(), (TRect{0, 1, W, H}));
    frame.SetTransparentIndex(0);
    EXPECT_EQ(frame.DrawnBounds(), (TRect{0, 0, W, 2}));
}

// The bounds against every pixel looked at one by one, over widths around
// whole bytes and words, keys of 0 and not, rows the stream did not reach.
TEST(GifFrameBitmap, UnkeyedBoundsAgreeWithAPixelByPixelSearch) {
    // A fixed start value gives the same cases on each run, so a failing trial can be repeated.
    std::uint32_t seed = 12345;
    // Gives a number from 0 to below - 1, so below must not be 0. The multiplication wraps at 32
    // bits, and the shift drops the low bits, which vary least in such a generator.
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (const int bpp : {1, 4, 8})
        for (const int width : {1, 7, 9, 63, 65, 257, 300, 530})
            for (const int key : {0, 1})
                for (int trial = 0; trial < 12; ++trial) {
                    const int height = 1 + int(next(9));
                    // Trials 2 and 3 of every four stop after 0 to height rows, the others reach
                    // them all. As odd trials are interlaced, all four combinations occur.
                    const std::int32_t rows = trial % 4 >= 2 ? std::int32_t(next(std::uint32_t(height) + 1)) : height;
                    const bool interlaced = trial % 2 == 1;
                    const std::size_t stride = std::size_t(TBitmap::DIBRowStride(width, bpp));
                    TPixelBuffer pixels(stride * std::size_t(height), 0);
                    auto put = [&](int x, int y, int index) {
                        // Rows are stored from the bottom up, so y = 0 is the last row in the
                        // buffer.
                        std::uint8_t* row = pixels.data() + std::size_t(height - 1 - y) * stride;
                        // The leftmost pixel takes the highest bits. At 4 bits, x = 0 gives a
                        // shift of 4 and x = 1 a shift of 0; at 1 bit, x = 9 is the second pixel
                        // of its byte and gives 6.
                        const int shift = 8 - bpp * (x % (8 / bpp) + 1);
                        std::uint8_t& b = row[x / (8 / bpp)];
                        b = std::uint8_t((b & ~(((1 << bpp) - 1) << shift)) | (index << shift));
                    };
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) put(x, y, key);
                    const int unkeyed = int(next(4));
                    // Up to three pixels get the other index. Two may fall on the same place, and
                    // some may fall in rows that count as not reached.
                    for (int i = 0; i < unkeyed; ++i)
                        put(int(next(std::uint32_t(width))), int(next(std::uint32_t(height))), 1 - key);
                    TBitmap bitmap;
                    bitmap.AdoptDIB(width, height, bpp, std::vector<TRGBQuad>(std::size_t(1) << bpp), pixels);
                    std::vector<bool> reached(std::size_t(height), false);
                    std::uint32_t pass = 0;
                    // Marks rows in the order in which a stream would fill them, up to the number
                    // that were decoded. The bounds rest on this: a row not reached counts as
                    // index 0 whatever the buffer holds, so with key 1 it is unkeyed over its full
                    // width and with key 0 it adds nothing.
                    for (std::int32_t i = 0, row = 0; i < rows && row < height; ++i) {
                        reached[std::size_t(row)] = true;
                        row = interlaced ? NextInterlacedRow(row, height, pass) : row + 1;
                    }
                    // Starts inside out, with the left and top at their largest and the right and
                    // bottom at 0, so the first pixel found sets all four sides.
                    TRect expected{width, height, 0, 0};
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x)
                            if ((reached[std::size_t(y)] ? bitmap.GetPixelIndex(x, y) : 0) != key) {
                                expected = {std::min<std::int32_t>(expected.Left, x),
                                            std::min<std::int32_t>(expected.Top, y),
                                            std::max<std::int32_t>(expected.Right, x + 1),
                                            std::max<std::int32_t>(expected.Bottom, y + 1)};
                            }
                    // No pixel was found, so the sides are still inside out. The function is
                    // expected to return an all-zero rectangle for that.
                    if (expected.Right <= expected.Left) expected = {};
                    ASSERT_EQ(UnkeyedBounds(bitmap, key, rows, interlaced), expected)
                        << bpp << " bits, width " << width << ", key " << key << ", trial " << trial;
                }
}

TEST(GifFrameBitmap, DrawStretchesAndAnImageWithoutFrameDrawsNothing) {
    DrawFixture f;
    TBitmap wide(8, 2, TPixelFormat::pf32bit);
    wide.Canvas().Brush.Color = clWhite;
    wide.Canvas().FillRect(TRect{0, 0, 8, 2});
    // Doubling the width gives each source pixel two columns: 0 and 1 come from the black pixel, 7
    // from the blue one at x = 3.
    f.Image.FrameAt(0)->Draw(wide.Canvas(), TRect{0, 0, 8, 2}, false);
    EXPECT_EQ(wide.GetPixelColor(0, 0), clBlack);
    EXPECT_EQ(wide.GetPixelColor(1, 0), clBlack);
    EXPECT_EQ(wide.GetPixelColor(7, 0), RGB(0, 0, 255));

    TGIFImage empty;
    empty.Draw(f.Canvas.Canvas(), TRect{0, 0, 4, 2});
    // The first part drew only on wide, so this canvas is still white from the fixture, and the
    // empty image must leave it so.
    EXPECT_EQ(f.Pixels(), std::vector<TColor>(8, clWhite));
    EXPECT_EQ(empty.GetPalette(), 0u);
}

} // namespace
} // namespace kelmora
