// A GIF image on the clipboard: the "GIF Image" block beside frame 0 as the
// standard bitmap, over the in-memory clipboard.
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "platform/graphics/Clipboard.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

// Three frames with their own delays, disposal methods and transparency; one
// interlaced with a local table.
Bytes ThreeFrames() {
    // The flag bytes carry the disposal method from bit 2 up and transparency in bit 0: 0x05 is
    // method 1 with a transparent index, 0x08 is method 2 without one, 0x0D is method 3 with one.
    // Frame 0 is 4 x 2 on a 4 x 3 screen, so a bitmap of the screen's size can be told from one of
    // the frame's. Its pixel (1, 0) has index 1, red, which later tests look for.
    return GifBuilder()
        .Screen(4, 3)
        .GlobalTable({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}})
        .GraphicControl(0x05, 10, 1)
        .Image(FrameRecipe::Pixels(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}))
        .GraphicControl(0x08, 25, 0)
        .Image(FrameRecipe::Pixels(2, 3, {2, 3, 3, 2, 2, 2})
                   .At(2, 0)
                   .Interlace()
                   .Local({{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}}))
        .GraphicControl(0x0D, 3, 3)
        .Image(FrameRecipe::Pixels(1, 1, {3}).At(3, 2))
        .Comment({"on the clipboard"})
        .Trailer()
        .Build();
}

// Builds the clipboard block: the GIF's length N as four bytes, lowest first, then the GIF itself.
// N does not count its own four bytes; a GIF of 300 bytes would begin with 44, 1, 0, 0.
Bytes WithLength(const Bytes& gif) {
    const auto n = std::uint32_t(gif.size());
    Bytes block = {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)};
    block.insert(block.end(), gif.begin(), gif.end());
    return block;
}

// The frame must have encoded data, since the pointer is followed without a check.
std::vector<std::uint8_t> EncodedOf(const TGIFFrame& frame) { return frame.GIFItem()->EncodedData->Bytes(); }

// What a paste must bring back of every frame.
void ExpectSameFrames(TGIFImage& got, TGIFImage& want) {
    // A different count ends this helper before FrameAt is asked for a frame the other image
    // lacks; the calling test goes on.
    ASSERT_EQ(got.FrameCount(), want.FrameCount());
    EXPECT_EQ(got.ScreenWidth(), want.ScreenWidth());
    EXPECT_EQ(got.ScreenHeight(), want.ScreenHeight());
    for (int i = 0; i < want.FrameCount(); ++i) {
        SCOPED_TRACE(i);
        const TGIFFrame& g = *got.FrameAt(i);
        const TGIFFrame& w = *want.FrameAt(i);
        EXPECT_EQ(g.Origin(), w.Origin());
        EXPECT_EQ(g.DelayTime(), w.DelayTime());
        EXPECT_EQ(g.DisposalMethod(), w.DisposalMethod());
        EXPECT_EQ(g.TransparentColor(), w.TransparentColor());
        EXPECT_EQ(g.Interlaced(), w.Interlaced());
        // Equal compressed bytes show that the data was carried over as it stood. Decoded bitmaps
        // are not compared here, because frame 0's may come from the clipboard's bitmap.
        EXPECT_EQ(EncodedOf(g), EncodedOf(w));
    }
}

// Runs each test against an in-memory clipboard that is already open. Tests that go through
// Clipboard() close it first; those that call the image's own clipboard methods use it as opened
// here.
class GifClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClipboardBackEnd(&Back);
        ASSERT_TRUE(OpenClipboard());
    }
    // The back end is unset here because it points at a member that dies with the fixture. The
    // memory limit is set again because one test lowers it, and the setting would otherwise carry
    // over into later tests.
    void TearDown() override {
        CloseClipboard();
        SetClipboardBackEnd(nullptr);
        SetGlobalMemoryLimit(std::int64_t(1) << 30);
    }
    // Puts content on the clipboard as another program would.
    void Offer(const Bytes& block, std::unique_ptr<TBitmap> bitmap = nullptr) {
        // The content is swapped while the clipboard is closed, then opened again for the read
        // under test. A call without a bitmap also removes the one offered before.
        CloseClipboard();
        Back.Content.Blocks = {{"GIF Image", block}};
        Back.Content.Bitmap = std::move(bitmap);
        ASSERT_TRUE(OpenClipboard());
    }
    TGIFImageRegistration Registration; // registers "GIF Image"
    // Tests fill and inspect Content directly, without going through the clipboard functions.
    TMemoryClipboard Back;
};

TEST_F(GifClipboardTest, PastingTheGIFBlockBringsBackEveryFrameWithFrameZeroFromTheBitmap) {
    TGIFImage want;
    Load(want, ThreeFrames());
    // A bitmap unlike the decoded frame 0, so frame 0 shows where it came from.
    auto shown = std::make_unique<TBitmap>(4, 2, TPixelFormat::pf8bit);
    // TRGBQuad lists blue, green, red, so entry 1 is red 70, green 60, blue 50. The pixel set
    // below is (3, 1), which the encoded frame 0 has as red.
    shown->SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{50, 60, 70, 0}});
    shown->ScanLine(1)[3] = 1;
    // Bytes past N are copied but not parsed.
    Bytes block = WithLength(ThreeFrames());
    block.insert(block.end(), {0xDE, 0xAD});
    Offer(block, std::move(shown));

    TGIFImage pasted;
    ChangeCounter changes(pasted);
    pasted.LoadFromClipboardFormat(CF_DIB, 0, 0); // Format and Data are not used on this path
    // Reading the block and taking over the bitmap must add up to a single change notice.
    EXPECT_EQ(changes.Count, 1);
    ExpectSameFrames(pasted, want);
    EXPECT_EQ(pasted.Version(), 2);
    EXPECT_EQ(pasted.FrameIndex(), 0);
    EXPECT_EQ(pasted.GIFData()->CommentLines.Count(), 1);
    // FrameBitmap gives only a bitmap the frame already holds, while Bitmap decodes when there is
    // none. The null checks in this test therefore use FrameBitmap, and come before any call to
    // Bitmap on the same frame.
    ASSERT_NE(pasted.FrameAt(0)->FrameBitmap(), nullptr);
    EXPECT_EQ(pasted.FrameAt(0)->FrameBitmap()->GetPixelColor(3, 1), RGB(70, 60, 50));
    EXPECT_EQ(pasted.FrameAt(1)->FrameBitmap(), nullptr) << "the other frames are not decoded";

    // Without a bitmap beside it, frame 0 is left to be decoded.
    Offer(WithLength(ThreeFrames()));
    // The same image is pasted into again, so the bitmap of the first paste must be gone from
    // frame 0.
    pasted.LoadFromClipboardFormat(0, 0, 0);
    EXPECT_EQ(pasted.FrameAt(0)->FrameBitmap(), nullptr);
    EXPECT_EQ(pasted.FrameAt(0)->Bitmap().GetPixelColor(1, 0), clRed);

    // Another program's picture of another size (here the whole screen, and a
    // larger one) is not frame 0: it is decoded, and the written screen stays.
    for (const auto& [w, h] : {std::pair{4, 3}, std::pair{9, 7}}) {
        SCOPED_TRACE(w);
        Offer(WithLength(ThreeFrames()), std::make_unique<TBitmap>(w, h, TPixelFormat::pf32bit));
        pasted.LoadFromClipboardFormat(0, 0, 0);
        EXPECT_EQ(pasted.FrameAt(0)->FrameBitmap(), nullptr);
        EXPECT_EQ(pasted.FrameAt(0)->Bitmap().GetPixelColor(1, 0), clRed);
        // Writing the image out shows that the foreign bitmap left no trace: the screen is still 4
        // x 3, not 9 x 7, and frame 0 has its original compressed bytes.
        TMemoryStream written;
        pasted.SaveToStream(written);
        TGIFImage back;
        // Back to the start, so that the load reads what was just written.
        written.SetPosition(0);
        back.LoadFromStream(written);
        EXPECT_EQ(back.ScreenWidth(), 4);
        EXPECT_EQ(back.ScreenHeight(), 3);
        EXPECT_EQ(back.FrameAt(0)->GIFItem()->EncodedData->Bytes(), EncodedOf(*want.FrameAt(0)));
    }
}

TEST_F(GifClipboardTest, ADamagedOrShortBlockFailsAsTheReaderDoes) {
    const Bytes gif = ThreeFrames();
    // N still gives the full length, but the last byte is missing, so the read comes up one byte
    // short.
    Bytes cut = WithLength(gif);
    cut.pop_back();
    struct Case {
        const char* Name;
        Bytes Block;
        std::string Message;
    } cases[] = {
        {"empty", {}, "Stream read error"},
        {"no whole length", {5, 0, 0}, "Stream read error"},
        {"shorter than 4 + N", cut, "Stream read error"},
        {"negative N", {0xFF, 0xFF, 0xFF, 0xFF, 'G', 'I', 'F'}, "Stream read error"},
        {"not a GIF", WithLength({'G', 'I', 'F', '9', '0', 'a', 0, 0}), "Unknown GIF version"},
    };
    // Each row starts from an image that already holds frames, and the message must be the one the
    // row names, whether the length, the data or the GIF header is at fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Offer(c.Block);
        TGIFImage image;
        Load(image, gif);
        EXPECT_EQ(FailureOf<Exception>([&] { image.LoadFromClipboardFormat(0, 0, 0); }), c.Message);
    }
    // Before any byte of GIF is parsed, the image keeps what it had.
    Offer({1, 2});
    TGIFImage kept;
    Load(kept, gif);
    EXPECT_ANY_THROW(kept.LoadFromClipboardFormat(0, 0, 0));
    // The two bytes offered do not even complete N, so the failure comes before the old frames are
    // touched.
    EXPECT_EQ(kept.FrameCount(), 3);
}

TEST_F(GifClipboardTest, WithoutAGIFBlockTheArgumentsMustHoldABitmap) {
    TGIFImage image;
    Load(image, ThreeFrames());
    // A real memory handle that is not a bitmap. It is tried under both formats, next to a null
    // handle, and must be refused each time.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);
    for (const auto& args : {std::pair<TClipboardFormat, THandle>{CF_BITMAP, 0}, {CF_BITMAP, block}, {CF_DIB, block}}) {
        EXPECT_EQ(FailureOf<EInvalidGraphic>([&] { image.LoadFromClipboardFormat(args.first, args.second, 0); }),
                  "Unsupported clipboard format");
        EXPECT_EQ(image.FrameCount(), 3);
    }
    // The refused calls did not take the block over, so the test frees it.
    GlobalFree(block);
}

TEST_F(GifClipboardTest, CopyingAnImageWithoutFramesLeavesEverythingAsItWas) {
    EmptyClipboard();
    TGIFImage empty;
    // Odd starting values, so that an output left alone can be told from one set to zero.
    TClipboardFormat format = 77;
    THandle data = 88;
    HPALETTE palette = 99;
    empty.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, 77);
    EXPECT_EQ(data, 88u);
    EXPECT_EQ(palette, 99u);
    // Zero as the first format means that the clipboard holds nothing.
    EXPECT_EQ(EnumClipboardFormats(0), 0);
}

TEST_F(GifClipboardTest, AnImageWithAFrameNeverEncodedOffersOnlyTheBitmap) {
    TGIFImage image;
    Load(image, ThreeFrames());
    image.FrameAt(0)->GIFItem()->EncodedData.reset(); // as a frame made from a picture
    EmptyClipboard();
    // Taken before the copy, so that a block allocated and then given up would show as a
    // difference below.
    const std::int64_t before = GlobalMemoryInUse();
    TClipboardFormat format = 0;
    THandle data = 0;
    HPALETTE palette = 0;
    image.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    ASSERT_NE(BitmapFromHandle(data), nullptr);
    EXPECT_EQ(BitmapFromHandle(data)->GetPixelColor(1, 0), clRed);
    // Entry 1 is red in blue, green, red order, so the palette comes from the GIF's colour table.
    EXPECT_EQ(GetPaletteEntries(palette)->at(1), (TRGBQuad{0, 0, 255, 0}));
    EXPECT_FALSE(IsClipboardFormatAvailable(GIFClipboardFormat));
    EXPECT_EQ(GlobalMemoryInUse(), before);
    // The copy returns the bitmap and palette to its caller, which must dispose of them; here they
    // are put on the clipboard, while the test without room for the block deletes them.
    SetClipboardData(format, data);
    SetClipboardData(CF_PALETTE, palette);
}

TEST_F(GifClipboardTest, CopyThenPasteKeepsEveryFrameAndItsCompressedData) {
    TGIFImage source;
    Load(source, ThreeFrames());
    // Ends the fixture's open, so that Assign and AssignTo start from a closed clipboard.
    CloseClipboard();
    Clipboard().Assign(source);

    // The block is N + 4 bytes, N first, and holds what the stored form holds.
    ASSERT_EQ(Back.Content.Blocks.size(), 1u);
    EXPECT_EQ(Back.Content.Blocks[0].FormatName, "GIF Image");
    const Bytes& block = Back.Content.Blocks[0].Bytes;
    ASSERT_GT(block.size(), 4u);
    // Puts N together from its four bytes, lowest first. The top byte is widened to unsigned
    // before the shift, because shifting it as an int could run into the sign bit.
    const std::uint32_t n = block[0] | (block[1] << 8) | (block[2] << 16) | (std::uint32_t(block[3]) << 24);
    EXPECT_EQ(block.size(), n + 4);
    TMemoryStream stored;
    // WriteData produces the same length and GIF bytes, so the clipboard block and the stored form
    // must stay identical; a change to one has to be made to the other.
    source.WriteData(stored);
    EXPECT_EQ(block, stored.Bytes());
    ASSERT_NE(Back.Content.Bitmap, nullptr);
    EXPECT_FALSE(Back.Content.Palette.empty());

    TGIFImage pasted;
    Clipboard().AssignTo(pasted);
    ExpectSameFrames(pasted, source);
    EXPECT_EQ(pasted.FrameIndex(), 0);
    const TBitmap* shown = pasted.FrameAt(0)->FrameBitmap();
    ASSERT_NE(shown, nullptr) << "frame 0 holds the clipboard's bitmap, not a decode";
    const TBitmap& decoded = source.FrameAt(0)->Bitmap();
    // The sizes must agree before the bytes are compared, as each range below is built from its
    // own bitmap's size.
    ASSERT_EQ(shown->ImageSize(), decoded.ImageSize());
    EXPECT_EQ(std::vector<std::uint8_t>(shown->Bits(), shown->Bits() + shown->ImageSize()),
              std::vector<std::uint8_t>(decoded.Bits(), decoded.Bits() + decoded.ImageSize()));
    EXPECT_EQ(shown->ColorTable(), decoded.ColorTable());
}

// The loop count and other application extensions are kept apart: Loop(9) comes back through
// LoopCount, and ApplicationBlocks holds just the XMP one. FramesBefore is 0 because that
// extension stands ahead of the first image.
TEST_F(GifClipboardTest, CopyThenPasteKeepsTheLoopCountAndApplicationExtensions) {
    TGIFImage source;
    Load(source, GifBuilder()
                     .Screen(2, 1)
                     .GlobalTable(Greys(2))
                     .Application("XMP DataXMP", {"<x/>"})
                     .Image(FrameRecipe::Pixels(2, 1, {0, 1}))
                     .Loop(9)
                     .Image(FrameRecipe::Pixels(2, 1, {1, 0}))
                     .Trailer()
                     .Build());
    CloseClipboard();
    Clipboard().Assign(source);
    TGIFImage pasted;
    Clipboard().AssignTo(pasted);
    ASSERT_EQ(pasted.FrameCount(), 2);
    EXPECT_EQ(pasted.LoopCount(), 9);
    ASSERT_EQ(pasted.GIFData()->ApplicationBlocks.size(), 1u);
    EXPECT_EQ(pasted.GIFData()->ApplicationBlocks[0].FramesBefore, 0);
    EXPECT_EQ(pasted.GIFData()->ApplicationBlocks[0].Extension->DataBlocks()->Items(),
              std::vector<std::string>{"<x/>"});
}

TEST_F(GifClipboardTest, WithoutRoomForTheBlockOnlyTheBitmapGoesAndNoErrorIsRaised) {
    TGIFImage source;
    Load(source, ThreeFrames());
    EmptyClipboard();
    // Leaves four bytes free, enough for N but not for the GIF after it, so allocating the block
    // has to fail.
    SetGlobalMemoryLimit(GlobalMemoryInUse() + 4);
    TClipboardFormat format = 0;
    THandle data = 0;
    HPALETTE palette = 0;
    source.SaveToClipboardFormat(format, data, palette);
    EXPECT_EQ(format, CF_BITMAP);
    EXPECT_NE(BitmapFromHandle(data), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(GIFClipboardFormat));
    // Deleting succeeds because both objects still belong to the caller.
    EXPECT_TRUE(DeleteObject(data));
    EXPECT_TRUE(DeleteObject(palette));
}

TEST_F(GifClipboardTest, AFailureHandingOverTheBlockFreesItAndGoesOn) {
    TGIFImage source;
    Load(source, ThreeFrames());
    // Open but not emptied: the clipboard refuses the block.
    const std::int64_t before = GlobalMemoryInUse();
    // All three must still have these values after the failure, so a caller never sees half-set
    // results.
    TClipboardFormat format = 7;
    THandle data = 8;
    HPALETTE palette = 9;
    EXPECT_EQ(FailureOf<EInvalidOperation>([&] { source.SaveToClipboardFormat(format, data, palette); }),
              "Clipboard must be emptied before data is put on it");
    // Unchanged memory use shows that the refused block was freed on the way out.
    EXPECT_EQ(GlobalMemoryInUse(), before);
    EXPECT_EQ(format, 7);
    EXPECT_EQ(data, 8u);
    EXPECT_EQ(palette, 9u);
}

// A frame added from a picture has no encoded data at first, so the first copy offers no GIF
// block. Saving gives the frames that data as a side effect, and the second copy of the same image
// then offers the block.
TEST_F(GifClipboardTest, FramesFromPicturesGoAsABitmapUntilTheImageIsWritten) {
    TBitmap picture(3, 2, TPixelFormat::pf8bit);
    picture.SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{0, 0, 255, 0}});
    picture.ScanLine(0)[2] = 1;
    TGIFImage image;
    image.AddFrame(&picture);
    image.AddFrame(&picture);
    CloseClipboard();
    Clipboard().Assign(image);
    EXPECT_TRUE(Back.Content.Blocks.empty());
    ASSERT_NE(Back.Content.Bitmap, nullptr);
    // Index 1 was set at (2, 0) and is red in the colour table, so the bitmap offered is the added
    // picture.
    EXPECT_EQ(Back.Content.Bitmap->GetPixelColor(2, 0), clRed);

    TMemoryStream written;
    // Called for its effect on the image; the stream itself is not read.
    image.SaveToStream(written);
    Clipboard().Assign(image);
    ASSERT_EQ(Back.Content.Blocks.size(), 1u);
    TGIFImage pasted;
    Clipboard().AssignTo(pasted);
    EXPECT_EQ(pasted.FrameCount(), 2);
}

TEST_F(GifClipboardTest, PastingAPlainBitmapGivesAOneFrameImageOfVersionOne) {
    CloseClipboard();
    auto bitmap = std::make_unique<TBitmap>(3, 2, TPixelFormat::pf8bit);
    bitmap->SetColorTable({TRGBQuad{0, 0, 0, 0}, TRGBQuad{0, 255, 0, 0}});
    bitmap->ScanLine(1)[0] = 1;
    Back.Content.Bitmap = std::move(bitmap);
    TGIFImage image;
    // Starts with three frames, so the checks below show that the paste replaces them and does not
    // add to them.
    Load(image, ThreeFrames());
    ChangeCounter changes(image);
    Clipboard().AssignTo(image);
    EXPECT_EQ(changes.Count, 1);
    ASSERT_EQ(image.FrameCount(), 1);
    // The GIF loaded before had version 2, so the paste must also reset the version.
    EXPECT_EQ(image.Version(), 1);
    EXPECT_EQ(image.FrameIndex(), 0);
    EXPECT_EQ(image.FrameAt(0)->Bitmap().GetPixelColor(0, 1), clLime);
}

// Pastes into one TPicture from ever less content: with both formats it becomes a TGIFImage, with
// the bitmap alone a TBitmap, and with nothing it raises an error and keeps the TBitmap it had.
TEST_F(GifClipboardTest, APicturePastesTheFirstFormatTheFrameworkKnows) {
    CloseClipboard();
    TGIFImage source;
    Load(source, ThreeFrames());
    TPicture copied;
    copied.SetGraphic(&source);
    Clipboard().Assign(copied);

    TPicture pasted;
    Clipboard().AssignTo(pasted);
    auto* gif = dynamic_cast<TGIFImage*>(pasted.Graphic());
    ASSERT_NE(gif, nullptr) << "GIF Image comes before the standard bitmap";
    ExpectSameFrames(*gif, source);

    // Removes the GIF block and leaves the bitmap from the same copy, so the next paste must fall
    // back to it.
    Back.Content.Blocks.clear();
    Clipboard().AssignTo(pasted);
    EXPECT_NE(dynamic_cast<TBitmap*>(pasted.Graphic()), nullptr);

    Back.Content = {};
    EXPECT_EQ(FailureOf<EInvalidGraphic>([&] { Clipboard().AssignTo(pasted); }), "Unsupported clipboard format");
    EXPECT_NE(dynamic_cast<TBitmap*>(pasted.Graphic()), nullptr) << "kept";
}

} // namespace
} // namespace kelmora
