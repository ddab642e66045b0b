// The GIF stream writer: the bytes of each block, graphic control upkeep,
// comments, the screen, failures that leave the target untouched, and the
// mends for damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "GifTestSupport.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

Bytes Saved(TGIFImage& image) {
    TMemoryStream s;
    image.SaveToStream(s);
    return s.Bytes();
}

// Loads and saves with no change in between, so any difference from the input is the writer's own
// doing.
Bytes Rewritten(const Bytes& gif) {
    TGIFImage image;
    Load(image, gif);
    return Saved(image);
}

// Position of needle in hay, or npos.
std::size_t Find(const Bytes& hay, const Bytes& needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : std::size_t(it - hay.begin());
}

// Takes at most room bytes, then reports the rest as not written.
class TShortStream : public TMemoryStream {
public:
    explicit TShortStream(std::size_t room) : FRoom(room) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        const std::size_t n = std::min(count, FRoom);
        // The room runs down over all calls: with room for 10, writes of 6 and 7 bytes take 6 and
        // then 4. The caller learns of the shortfall from the returned count alone.
        FRoom -= n;
        return TMemoryStream::Write(buffer, n);
    }

private:
    std::size_t FRoom;
};

// One black pixel on a 1 x 1 screen with a two-entry grey table.
void LoadOnePixel(TGIFImage& image) {
    Load(image, GifBuilder()
                    .Screen(1, 1, 0, 0, 1)
                    .GlobalTable(Greys(2))
                    .Image(FrameRecipe::Pixels(1, 1, {0}))
                    .Trailer()
                    .Build());
}

TEST(GifWriter, CanonicalStreamIsWrittenBackByteForByte) {
    // Colour resolution matches the table, the screen is the frames' extent:
    // nothing for the writer to derive differently.
    const Bytes gif = GifBuilder()
                          .Screen(5, 4, 2, 49, 2)
                          .GlobalTable(Greys(4))
                          .GraphicControl(0x09, 7, 3) // disposal 2, transparent 3
                          .Comment({"frame note"})
                          .Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3}))
                          .GraphicControl(0x06, 300, 0) // disposal 1, user input bit kept
                          .Image(FrameRecipe::Pixels(4, 3, Bytes(12, 5)).At(1, 1).Local(Greys(8)).Interlace())
                          .Comment({"one", "two"})
                          .Trailer()
                          .Build();
    EXPECT_EQ(Rewritten(gif), gif);
}

TEST(GifWriter, VersionFollowsCommentAndExtensions) {
    const auto plain = GifBuilder().Signature("GIF87a").Screen(2, 2, 0, 0, 2).GlobalTable(Greys(4));
    Bytes gif = GifBuilder(plain).Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3})).Trailer().Build();
    TGIFImage image;
    Load(image, gif);
    // With no extension and no comment the stream stays GIF87a, byte for byte.
    EXPECT_EQ(Saved(image), gif);

    image.GIFData()->CommentLines.Add("hello");
    Bytes out = Saved(image);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
    // The image's own comment lines come after the last frame, directly before the trailer 0x3B.
    // The 5 is the length of the text and the 0 ends the block.
    const Bytes tail = {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0, 0x3B};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.end() - std::ptrdiff_t(tail.size())));

    // A frame that gets a graphic control extension also needs 89a.
    TGIFImage timed;
    // A fresh load without the added comment, so the graphic control alone must raise the version.
    Load(timed, gif);
    timed.FrameAt(0)->SetDelayTime(950);
    out = Saved(timed);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
    // 950 ms is written as 95 hundredths, low byte first. The packed byte and the index are 0 as
    // there is no transparent colour, and the image separator 0x2C follows at once.
    EXPECT_NE(Find(out, {0x21, 0xF9, 4, 0x00, 95, 0, 0, 0, 0x2C}), std::string::npos);
}

TEST(GifWriter, GraphicControlFollowsTheFrame) {
    // Table: 0 black, 1 red, 2 black again, 3 white.
    const std::vector<Rgb> table = {{0, 0, 0}, {255, 0, 0}, {0, 0, 0}, {255, 255, 255}};
    struct Case {
        const char* Name;
        bool HadExtension; // packed 0x07 (disposal 1, user input, transparent), delay 4, index 2
        // The model holds milliseconds and the file hundredths of a second, so 1230 is written as
        // 123.
        std::uint32_t DelayMs;
        // Black sits in entries 0 and 2. Set anew it gets index 0, the first match, but a frame
        // read with index 2 keeps 2, since that entry still holds the colour.
        TColor Transparent;
        // The disposal sits two bits up in the packed byte. Disposal 3 gives 0x0C, the transparent
        // flag makes it 0x0D, and a kept user input bit makes it 0x0F.
        std::uint8_t Disposal;
        Bytes Expected; // the extension written, or empty for none
    } cases[] = {
        {"nothing to say: no extension", false, 0, clNone, 0, {}},
        {"a delay", false, 950, clNone, 0, {0x21, 0xF9, 4, 0x00, 95, 0, 0, 0}},
        {"a colour in no entry: flag clear, index 0", false, 0, RGB(1, 2, 3), 0, {0x21, 0xF9, 4, 0x00, 0, 0, 0, 0}},
        {"a new colour names its first entry", false, 0, RGB(0, 0, 0), 3, {0x21, 0xF9, 4, 0x0D, 0, 0, 0, 0}},
        {"the read index stays while it holds the colour",
         true,
         40,
         RGB(0, 0, 0),
         1,
         {0x21, 0xF9, 4, 0x07, 4, 0, 2, 0}},
        {"disposal changed, user input bit kept",
         true,
         1230,
         RGB(255, 255, 255),
         3,
         {0x21, 0xF9, 4, 0x0F, 123, 0, 3, 0}},
        {"transparency dropped: flag clear, index kept", true, 40, clNone, 1, {0x21, 0xF9, 4, 0x06, 4, 0, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        GifBuilder b = GifBuilder().Screen(2, 2, 0, 0, 2).GlobalTable(table);
        if (c.HadExtension) b.GraphicControl(0x07, 4, 2);
        TGIFImage image;
        Load(image, b.Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3})).Trailer().Build());
        TGIFFrame& frame = *image.FrameAt(0);
        // The setters run only for values that differ from those read. In the row that keeps index
        // 2, neither the delay nor the colour is touched, so the extension has to survive on what
        // was loaded.
        if (frame.DelayTime() != c.DelayMs) frame.SetDelayTime(c.DelayMs);
        if (frame.TransparentColor() != c.Transparent) frame.SetTransparentColor(c.Transparent);
        frame.SetDisposalMethod(c.Disposal);
        const Bytes out = Saved(image);
        const std::size_t at = Find(out, {0x21, 0xF9});
        if (c.Expected.empty()) {
            EXPECT_EQ(at, std::string::npos);
            continue;
        }
        ASSERT_NE(at, std::string::npos);
        // Eight bytes make up the whole extension: two to introduce it, the size 4, four bytes of
        // fields and the terminator.
        EXPECT_EQ(Bytes(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + 8)), c.Expected);
    }
}

TEST(GifWriter, LoopBlockAndApplicationExtensionsWhereTheyStood) {
    // The loop block right after the global table, the others in stream order
    // around the frames: written back byte for byte.
    const auto screen = GifBuilder().Screen(2, 2, 0, 0, 2).GlobalTable(Greys(4));
    const Bytes gif = GifBuilder(screen)
                          .Loop(3)
                          .Application("XMP DataXMP", {"<x:xmpmeta/>", std::string(255, 'x')})
                          .GraphicControl(0x05, 9, 1)
                          .Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3}))
                          .Application("ICCRGBG1012", {"profile"})
                          .GraphicControl(0x04, 3, 0)
                          .Image(FrameRecipe::Pixels(2, 2, {3, 2, 1, 0}))
                          .Application("UNKNOWN!XXX", {})
                          .Comment({"the end"})
                          .Trailer()
                          .Build();
    EXPECT_EQ(Rewritten(gif), gif);

    // A loop block elsewhere, or under the other identifier, is written as
    // the one loop block after the table.
    const Bytes moved = GifBuilder(screen)
                            .Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3}))
                            .Application("ANIMEXTS1.0", {std::string{1, 0, 0}})
                            .Image(FrameRecipe::Pixels(2, 2, {3, 2, 1, 0}))
                            .Trailer()
                            .Build();
    const Bytes want = GifBuilder(screen)
                           .Loop(0)
                           .Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3}))
                           .Image(FrameRecipe::Pixels(2, 2, {3, 2, 1, 0}))
                           .Trailer()
                           .Build();
    EXPECT_EQ(Rewritten(moved), want);
}

TEST(GifWriter, LoopCountSetOnTheImage) {
    // The block up to its count: 11 identifier bytes, then a sub-block of 3 bytes that starts with
    // 1. The two count bytes and the terminator are added for each case.
    const Bytes loopBlock = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
    // One pixel, GIF87a: 6 + 7 + 2 x 3 bytes before the first block.
    const Bytes gif = GifBuilder()
                          .Signature("GIF87a")
                          .Screen(1, 1, 0, 0, 1)
                          .GlobalTable(Greys(2))
                          .Image(FrameRecipe::Pixels(1, 1, {0}))
                          .Trailer()
                          .Build();
    // No count and a count of 0 are different cases: the first writes no loop block, the second
    // writes one. 0x0102 would show swapped bytes, and 0xFFFF is the largest value the field
    // holds.
    for (const std::optional<std::uint16_t> count :
         {std::optional<std::uint16_t>(), std::optional<std::uint16_t>(0), std::optional<std::uint16_t>(0x0102),
          std::optional<std::uint16_t>(0xFFFF)}) {
        SCOPED_TRACE(count ? std::to_string(*count) : "none");
        TGIFImage image;
        Load(image, gif);
        image.SetLoopCount(count);
        const Bytes out = Saved(image);
        if (!count) {
            EXPECT_EQ(out, gif);
            continue;
        }
        EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "GIF89a");
        Bytes block = loopBlock;
        block.insert(block.end(), {std::uint8_t(*count), std::uint8_t(*count >> 8), 0, 0x2C});
        // Offset 19 puts the block directly after the table, and the 0x2C at its end shows that
        // nothing stands between it and the frame.
        EXPECT_EQ(Find(out, block), 19u);
        TGIFImage back;
        Load(back, out);
        EXPECT_EQ(back.LoopCount(), count);
        // Saving the image that was read back gives the same bytes, so the block is neither
        // doubled nor moved on a second pass.
        EXPECT_EQ(Saved(back), out);
    }
}

TEST(GifWriter, BlockSizeBytesAreTheKindsOwn) {
    // Block sizes 238 and 5 read from a file, and extensions made with none.
    const Bytes gif = GifBuilder()
                          .Screen(1, 1, 0, 0, 1)
                          .GlobalTable(Greys(2))
                          .GraphicControl(0x04, 7, 0, 238)
                          .Image(FrameRecipe::Pixels(1, 1, {0}))
                          .GraphicControl(0x04, 8, 0, 5)
                          .Image(FrameRecipe::Pixels(1, 1, {1}))
                          .Trailer()
                          .Build();
    TGIFImage image;
    Load(image, gif);
    ASSERT_EQ(image.FrameCount(), 2);
    auto plain = std::make_unique<TExtension>(ekPlainText);
    // Byte 0 of the fixed block is the size byte, so the content starts at 1. Byte 0 is left as
    // made here, and the writer must still put out 12 for plain text and 11 for an application
    // block.
    plain->FixedBlock()[1] = 9; // text grid left
    auto application = std::make_unique<TExtension>(ekApplication);
    application->FixedBlock()[1] = 'A';
    image.FrameAt(1)->ExtensionList()->Add(std::move(plain));
    image.FrameAt(1)->ExtensionList()->Add(std::move(application));
    auto stray = std::make_unique<TExtension>(ekApplication);
    stray->FixedBlock()[0] = 200;
    // The 1 places the block before frame 1. In the output it is therefore followed by that
    // frame's graphic control.
    image.GIFData()->ApplicationBlocks.push_back({1, std::move(stray)});

    const Bytes out = Saved(image);
    EXPECT_NE(Find(out, {0x21, 0xF9, 4, 0x04, 7, 0, 0, 0, 0x2C}), std::string::npos);
    // Frame 1's graphic control comes first and then its own extensions in list order. The 12 is
    // the plain text block's size and the 9 is the byte set above.
    EXPECT_NE(Find(out, {0x21, 0xF9, 4, 0x04, 8, 0, 0, 0, 0x21, 0x01, 12, 9}), std::string::npos);
    EXPECT_NE(Find(out, {0, 0x21, 0xFF, 11, 'A'}), std::string::npos);
    // After the size 11 come eleven identifier bytes, all zero, and one terminator: twelve zeros
    // before the next extension. The 200 set in the size byte is not used.
    EXPECT_NE(Find(out, {0x21, 0xFF, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x21, 0xF9, 4}), std::string::npos);
    // The value 238 occurs nowhere else in this small stream, so a single match would mean that
    // the size read from the file was carried over.
    EXPECT_EQ(Find(out, {238}), std::string::npos);
    EXPECT_EQ(Find(out, {0x21, 0xF9, 5}), std::string::npos);
}

TEST(GifWriter, LongDelaysAreWrittenAsTheLongestTheFieldHolds) {
    TGIFImage image;
    LoadOnePixel(image);
    image.FrameAt(0)->SetDelayTime(700000); // 70000 hundredths
    // The field has 16 bits, so 70000 is held at 65535. Cutting it to its low bits would give
    // 4464, a much shorter delay.
    EXPECT_NE(Find(Saved(image), {0x21, 0xF9, 4, 0x00, 0xFF, 0xFF}), std::string::npos);
}

TEST(GifWriter, CommentsAsSubBlocks) {
    TGIFImage image;
    LoadOnePixel(image);
    TGIFFrame& frame = *image.FrameAt(0);
    auto ext = [](std::vector<std::string> lines) {
        auto e = std::make_unique<TExtension>(ekComment);
        auto list = std::make_unique<TStringList>();
        for (auto& l : lines) list->Add(l);
        e->SetDataBlocks(std::move(list));
        return e;
    };
    auto list = std::make_unique<TExtensionList>();
    // Each line becomes one sub-block of at most 255 bytes, so only the first 255 of the 300
    // characters are written. The empty line is skipped, because a zero length would end the
    // comment before "ab".
    list->Add(ext({std::string(300, 'x'), "", "ab"}));
    list->Add(std::make_unique<TExtension>(ekComment)); // no data blocks: removed
    list->Add(ext({}));                                 // no line: removed
    list->Add(ext({"", ""}));                           // only empty lines: stays, as an empty comment
    frame.SetExtensionList(std::move(list));

    const Bytes out = Saved(image);
    Bytes expected = {0x21, 0xFE, 255};
    expected.insert(expected.end(), 255, 'x');
    expected.insert(expected.end(), {2, 'a', 'b', 0, 0x21, 0xFE, 0, 0x2C});
    EXPECT_NE(Find(out, expected), std::string::npos);
    // Saving changes the image too: the two comments without any line are dropped from the frame's
    // own list, which goes from four entries to two.
    EXPECT_EQ(frame.ExtensionList()->Count(), 2);
}

TEST(GifWriter, ScreenAndGlobalTableFields) {
    // The screen is the frames' extent, whatever the file said.
    TGIFImage image;
    Load(image, GifBuilder()
                    .Screen(100, 90, 3, 0, 8)
                    .GlobalTable(Greys(4))
                    .Image(FrameRecipe::Pixels(2, 3, Bytes(6, 1)).At(4, 1))
                    .Image(FrameRecipe::Pixels(3, 1, Bytes(3, 1)).At(0, 7))
                    .Trailer()
                    .Build());
    Bytes out = Saved(image);
    // The frames reach 4 + 2 = 6 across and 7 + 1 = 8 down. 0x91 is the table flag 0x80, the
    // colour resolution 0x10 for 2 bits, and 1 for a table of four entries. The background index 3
    // is kept.
    EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 13), (Bytes{6, 0, 8, 0, 0x91, 3, 0}));
    // The derived size is stored back into the image, not just written to the stream.
    EXPECT_EQ(image.ScreenWidth(), 6);

    // No background colour (its index was beyond the table) writes index 0.
    Load(image, GifBuilder()
                    .Screen(1, 1, 9, 0, 2)
                    .GlobalTable(Greys(4))
                    .Image(FrameRecipe::Pixels(1, 1, {0}))
                    .Trailer()
                    .Build());
    out = Saved(image);
    // Byte 11 is the background index: 6 signature bytes, 4 of size and the packed byte come
    // before it.
    EXPECT_EQ(out[11], 0);

    // No global table: packed byte and background index 0, no table.
    const Bytes bare = GifBuilder()
                           .Screen(1, 1, 5, 0, 8)
                           .GlobalTableBitsOnly(3)
                           .Image(FrameRecipe::Pixels(1, 1, {1}).Local(Greys(2)))
                           .Trailer()
                           .Build();
    Load(image, bare);
    out = Saved(image);
    // The 0x2C right after the three zero bytes shows that no table was written. The background
    // index 5 and the resolution of 8 bits from the file are gone with it.
    EXPECT_EQ(Bytes(out.begin() + 10, out.begin() + 14), (Bytes{0, 0, 0, 0x2C}));
}

TEST(GifWriter, FailuresWriteNothing) {
    struct Case {
        const char* Expected;
        // Applied to a complete image after loading, so each case breaks exactly one thing. In the
        // last one frame 0 can still be written and only frame 1 fails.
        std::function<void(TGIFImage&)> Spoil;
    } cases[] = {
        {"No GIF Data to write", [](TGIFImage& i) { i.ClearImage(); }},
        {"Wrong number of colors; must be a power of 2", [](TGIFImage& i) { i.GIFData()->Colors.Count = 3; }},
        {"No GIF Data to write", [](TGIFImage& i) { i.FrameAt(1)->Assign(nullptr); }}, // neither data nor bitmap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        TGIFImage image;
        Load(image, GifBuilder()
                        .Screen(2, 2)
                        .GlobalTable(Greys(4))
                        .Image(FrameRecipe::Pixels(1, 1, {0}))
                        .Image(FrameRecipe::Pixels(1, 1, {1}))
                        .Trailer()
                        .Build());
        c.Spoil(image);
        TMemoryStream target;
        EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { image.SaveToStream(target); }), c.Expected);
        // The target stays empty even when a later frame fails. A writer that sent out each block
        // as it went would leave the signature and frame 0 behind.
        EXPECT_EQ(target.GetSize(), 0);
    }
}

TEST(GifWriter, ATargetThatTakesFewerBytesIsAWriteError) {
    TGIFImage image;
    LoadOnePixel(image);
    // Signature and screen descriptor alone take 13 bytes, so the stream cannot fit in 10 however
    // the writes are divided.
    TShortStream target(10);
    EXPECT_EQ(FailureOf<EWriteError>([&] { image.SaveToStream(target); }), "Stream write error");
}

TEST(GifWriter, WriteDataLengthThenStreamAndBackAgain) {
    TGIFImage image;
    Load(image, GifBuilder()
                    .Screen(4, 2, 0, 0, 2)
                    .GlobalTable(Greys(4))
                    .GraphicControl(0x05, 10, 3)
                    .Image(FrameRecipe::Pixels(4, 2, {0, 1, 2, 3, 3, 2, 1, 0}))
                    .Trailer()
                    .Build());
    TMemoryStream data;
    image.WriteData(data);
    const Bytes& b = data.Bytes();
    ASSERT_GT(b.size(), 4u);
    // The length counts the GIF stream only, without its own four bytes, and is stored low byte
    // first.
    EXPECT_EQ(std::size_t(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24), b.size() - 4);
    EXPECT_EQ(b.back(), 0x3B);

    // Writing leaves the position at the end, so the stream has to be rewound before it is read.
    data.SetPosition(0);
    TGIFImage back;
    back.ReadData(data);
    ASSERT_EQ(back.FrameCount(), 1);
    EXPECT_EQ(back.FrameAt(0)->DelayTime(), 100u);
    // Entry 3 of the grey table is the colour (3, 3, 3), and the graphic control named index 3.
    // The delay of 10 hundredths reads back as 100 ms.
    EXPECT_EQ(back.FrameAt(0)->TransparentColor(), RGB(3, 3, 3));
    // The compressed codes are passed through as they are, not decoded and compressed again.
    EXPECT_EQ(back.FrameAt(0)->GIFItem()->EncodedData->Bytes(), image.FrameAt(0)->GIFItem()->EncodedData->Bytes());
    TMemoryStream again;
    back.WriteData(again);
    EXPECT_EQ(again.Bytes(), b);
}

TEST(GifWriter, LocalTableFlagWithoutEntriesUsesTheGlobalTable) {
    TGIFImage image;
    Load(image, GifBuilder()
                    .Screen(1, 1, 0, 0, 2)
                    .GlobalTable(Greys(4))
                    .Image(FrameRecipe::Pixels(1, 1, {2}))
                    .Trailer()
                    .Build());
    image.FrameAt(0)->SetLocalColorTableFlag(true);
    // The frame now claims a local table that has no entries. Its pixel index 2 can still be
    // resolved through the global table of four.
    image.FrameAt(0)->GIFItem()->Colors = {};
    const Bytes out = Saved(image);
    // The descriptor up to its packed byte: separator, position (0, 0) and size 1 x 1, two bytes
    // for each value.
    const std::size_t at = Find(out, {0x2C, 0, 0, 0, 0, 1, 0, 1, 0});
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(out[at + 9], 0x00);                                                  // no local table announced
    EXPECT_EQ(out[at + 10], image.FrameAt(0)->GIFItem()->EncodedData->Bytes()[0]); // the code size byte follows at once
}

TEST(GifWriter, CodeStreamCutShortIsClosedKeepingEveryByte) {
    struct Case {
        const char* Name;
        Bytes Held;     // EncodedData as the model holds it
        // Codes that are present are kept and only the framing is mended. A sub-block that claims
        // 9 bytes but has 2 gets the length 2, a length with no bytes after it is dropped, and a
        // missing terminator is added.
        Bytes Expected; // what the writer puts in the stream
    } cases[] = {
        {"complete", {2, 2, 0x4C, 0x01, 0}, {2, 2, 0x4C, 0x01, 0}},
        {"no terminator", {2, 2, 0x4C, 0x01}, {2, 2, 0x4C, 0x01, 0}},
        {"last sub-block short of its length", {2, 2, 0x4C, 0x01, 9, 0xAA, 0xBB}, {2, 2, 0x4C, 0x01, 2, 0xAA, 0xBB, 0}},
        {"a length byte and nothing after it", {2, 2, 0x4C, 0x01, 7}, {2, 2, 0x4C, 0x01, 0}},
        {"only the code size", {2}, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        Load(image, GifBuilder()
                        .Screen(1, 1, 0, 0, 1)
                        .GlobalTable(Greys(2))
                        .Image(FrameRecipe::Pixels(1, 1, {1}))
                        .Trailer()
                        .Build());
        // The held codes are replaced behind the frame's back, since these forms are easier to set
        // up in the model than in a file.
        TMemoryStream& data = *image.FrameAt(0)->GIFItem()->EncodedData;
        FillStream(data, c.Held);
        const Bytes out = Saved(image);
        Bytes tail = c.Expected;
        // The last frame's codes stand directly before the trailer, so the end of the output shows
        // exactly what was written for them.
        tail.push_back(0x3B);
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(Bytes(out.end() - std::ptrdiff_t(tail.size()), out.end()), tail);
        // What we wrote reads back as a frame of its own.
        TGIFImage back;
        Load(back, out, false);
        // Even the case with only a code size and a terminator, which holds no pixel data, must
        // count as a frame.
        EXPECT_EQ(back.FrameCount(), 1);
    }

    // From a file: the stream ends after a complete sub-block of the last frame.
    Bytes gif = GifBuilder().Screen(1, 1, 0, 0, 1).GlobalTable(Greys(2)).Image(FrameRecipe::Pixels(1, 1, {1})).Build();
    gif.pop_back(); // the terminator
    const Bytes out = Rewritten(gif);
    gif.push_back(0);
    gif.push_back(0x3B);
    // The terminator and the trailer are the only bytes added to the cut file.
    EXPECT_EQ(out, gif);
}

TEST(GifWriter, ADamagedFrameKeepsItsBytesAndNothingIsDecoded) {
    const Bytes damaged = {12, 2, 0xFF, 0xFF, 0}; // a code size the decoder refuses
    const Bytes gif = GifBuilder()
                          .Screen(2, 2, 0, 0, 2)
                          .GlobalTable(Greys(4))
                          .Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3}))
                          .Image(FrameRecipe::Raw(2, 2, damaged))
                          .Trailer()
                          .Build();
    TGIFImage image;
    Load(image, gif);
    // Shows that the second frame really cannot be decoded. A separate image is used for the save,
    // so that this attempt leaves no trace in it.
    EXPECT_THROW(image.FrameAt(1)->Bitmap(), EInvalidGraphicOperation);

    TGIFImage fresh;
    Load(fresh, gif);
    EXPECT_EQ(Saved(fresh), gif);
    // FrameBitmap gives what has been decoded so far without starting a decode, unlike Bitmap, so
    // null here proves that saving did not need the pixels.
    EXPECT_EQ(fresh.FrameAt(1)->FrameBitmap(), nullptr);
}

TEST(GifWriter, SecondWriteIsIdenticalAndChangesStay) {
    TGIFImage image;
    Load(image, GifBuilder()
                    .Screen(30, 30)
                    .GlobalTable(Greys(4))
                    .Comment({"note"})
                    .GraphicControl(0x04, 2, 0)
                    .Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3}).Local(Greys(2)))
                    .Trailer()
                    .Build());
    // The colour is entry 1 of the frame's local table, so the existing graphic control changes
    // before the first save.
    image.FrameAt(0)->SetTransparentColor(RGB(1, 1, 1));
    const Bytes first = Saved(image);
    // The first save stores what it derives in the image, such as the screen shrunk from 30 to 2.
    // The second must find nothing left to change.
    EXPECT_EQ(Saved(image), first);
    EXPECT_EQ(image.ScreenWidth(), 2);
    // The local table has two entries, which take one bit.
    EXPECT_EQ(image.FrameAt(0)->GIFItem()->BitDepth, 1);
}

TEST(GifWriter, BitmapFramesAreEncoded) {
    // A paletted bitmap: the first frame gives the global table, the others keep local ones.
    TGIFImage image;
    for (int f = 0; f < 2; ++f) {
        TGIFImage part;
        Load(part, GifBuilder()
                       .Screen(3, 2)
                       .GlobalTable(Greys(16))
                       .Image(FrameRecipe::Pixels(3, 2, {0, 1, 2, 3, 4, std::uint8_t(5 + f)}))
                       .Trailer()
                       .Build());
        // Decodes the frame while its codes still exist. They are removed below, and the bitmap is
        // then the only source of pixels.
        part.FrameAt(0)->Bitmap();
        image.AddFrame(part.FrameAt(0));
        // With no codes and no colours the writer has to compress the bitmap and take the table
        // from its palette.
        image.FrameAt(f)->GIFItem()->EncodedData.reset();
        image.FrameAt(f)->GIFItem()->Colors = {};
        // Frame 1 is moved one pixel to the right, so the extent is 1 + 3 = 4, the screen width
        // checked after reading back.
        image.FrameAt(f)->SetOrigin({f, 0});
    }
    image.GIFData()->Colors = {};
    EXPECT_EQ(image.Version(), 2);
    // The local table flags and the global table are settled during the save, so they are checked
    // only after it.
    const Bytes out = Saved(image);
    EXPECT_FALSE(image.FrameAt(0)->LocalColorTableFlag());
    EXPECT_TRUE(image.FrameAt(1)->LocalColorTableFlag());
    EXPECT_EQ(image.GIFData()->Colors.Count, 16u);

    TGIFImage back;
    Load(back, out);
    ASSERT_EQ(back.FrameCount(), 2);
    EXPECT_EQ(back.ScreenWidth(), 4);
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 6; ++i) EXPECT_EQ(back.FrameAt(f)->Bitmap().GetPixelIndex(i % 3, i / 3), i < 5 ? i : 5 + f);
}

} // namespace
} // namespace kelmora
