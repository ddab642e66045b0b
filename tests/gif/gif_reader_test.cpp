// The GIF stream reader: header, screen, blocks, extension binding, failures
// and truncated input.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "GifTestSupport.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

// A 2 x 2 frame on a 4-colour global table.
FrameRecipe Small() { return FrameRecipe::Pixels(2, 2, {0, 1, 2, 3}); }
GifBuilder FourColours() { return GifBuilder().Screen(2, 2).GlobalTable(Greys(4)); }
// The same with a screen and background of its own, for what a failure keeps.
GifBuilder KeptScreen() { return GifBuilder().Screen(7, 3, 2).GlobalTable(Greys(4)); }

TEST(GifReader, VersionTable) {
    struct Case {
        const char* Signature;
        int Version; // 0: "Unknown GIF version"
    } cases[] = {{"GIF89a", 2}, {"gif89A", 2}, {"GIF87a", 1},   {"Gif87A", 1},
                 {"GIF90a", 0}, {"JPG89a", 0}, {"GIF\0\0\0", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Signature);
        TGIFImage image;
        Bytes gif = GifBuilder().Signature(std::string(c.Signature, 6)).Screen(3, 4).Build();
        if (c.Version == 0) {
            EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { Load(image, gif); }), "Unknown GIF version");
        } else {
            Load(image, gif);
            EXPECT_EQ(image.Version(), c.Version);
        }
    }
    // A header cut short cannot match.
    TGIFImage image;
    EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] {
                  Load(image, Bytes{'G', 'I', 'F', '8'});
              }),
              "Unknown GIF version");
}

TEST(GifReader, ThirteenByteStreamLoadsAnEmptyImage) {
    TGIFImage image;
    ChangeCounter changes(image);
    Bytes gif = GifBuilder().Screen(300, 200, 0, 49, 5).GlobalTableBitsOnly(3).Build();
    ASSERT_EQ(gif.size(), 13u);
    Load(image, gif);
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.FrameCount(), 0);
    EXPECT_EQ(image.FrameIndex(), -1);
    EXPECT_EQ(image.BackgroundColor(), clNone);
    EXPECT_EQ(image.GIFData()->BitDepth, 3);
    EXPECT_EQ(image.GIFData()->ColorResolution, 5);
    EXPECT_EQ(image.GIFData()->AspectRatio, 49);
    EXPECT_EQ(image.GIFData()->Colors.Count, 0u);
    EXPECT_TRUE(image.GetPaletteModified());
    EXPECT_EQ(changes.Count, 1);
}

TEST(GifReader, ScreenAndBackgroundColour) {
    std::vector<Rgb> table = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    for (auto [index, expected] : {std::pair{2, RGB(7, 8, 9)}, std::pair{7, clNone}}) {
        TGIFImage image;
        Load(image, GifBuilder().Screen(5, 6, std::uint8_t(index)).GlobalTable(table).Image(Small()).Trailer().Build());
        EXPECT_EQ(image.BackgroundColor(), expected) << index;
        EXPECT_EQ(image.ScreenWidth(), 5);
        EXPECT_EQ(image.ScreenHeight(), 6);
        EXPECT_EQ(image.GIFData()->Colors.Count, 4u);
        EXPECT_EQ(image.GIFData()->Colors.Colors[3], (TGIFColorTriple{10, 11, 12}));
    }
}

TEST(GifReader, GraphicControlSetsDelayDisposalAndTransparency) {
    struct Case {
        std::uint8_t Packed;
        std::uint16_t Delay;
        std::uint8_t Index;
        int TableSize;
        int Disposal;
        std::uint32_t DelayMs;
        bool Transparent;
    } cases[] = {
        {0x05, 10, 255, 256, 1, 100, true},   {0x05, 10, 255, 16, 1, 100, false}, // index beyond the table
        {0x08, 0, 3, 16, 2, 0, false},                                            // flag clear
        {0x1D, 7000, 0, 2, 7, 70000, true},                                       // long delays keep their value
        {0x01, 65535, 1, 2, 0, 655350, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "delay " << c.Delay << " size " << c.TableSize);
        TGIFImage image;
        Load(image, GifBuilder()
                        .Screen(2, 2)
                        .GlobalTable(Greys(c.TableSize))
                        .GraphicControl(c.Packed, c.Delay, c.Index)
                        .Image(Small())
                        .Trailer()
                        .Build());
        TGIFFrame* f = image.FrameAt(0);
        EXPECT_EQ(f->DisposalMethod(), c.Disposal);
        EXPECT_EQ(f->DelayTime(), c.DelayMs);
        EXPECT_EQ(f->DelayHundredths(), c.Delay);
        EXPECT_EQ(f->TransparentColor(), c.Transparent ? RGB(c.Index, c.Index, c.Index) : clNone);
        EXPECT_EQ(f->TransparentIndex(), c.Transparent ? c.Index : -1);
    }
}

TEST(GifReader, SeveralGraphicControlsLastDecidesLongestDelayWins) {
    TGIFImage image;
    Load(image, FourColours().GraphicControl(0x05, 5, 1).GraphicControl(0x08, 3, 2).Image(Small()).Trailer().Build());
    TGIFFrame* f = image.FrameAt(0);
    EXPECT_EQ(f->DelayTime(), 50u);
    EXPECT_EQ(f->DisposalMethod(), 2);
    EXPECT_EQ(f->TransparentColor(), clNone);
    EXPECT_EQ(f->ExtensionList()->Count(), 2);
}

TEST(GifReader, ExtensionBindingToFrames) {
    // Plain text drops what came before it and is not kept itself.
    TGIFImage a;
    Load(a, FourColours().GraphicControl(0x05, 9, 1).PlainText({"hi"}).Image(Small()).Trailer().Build());
    EXPECT_EQ(a.FrameAt(0)->ExtensionList(), nullptr);
    EXPECT_EQ(a.FrameAt(0)->DelayTime(), 0u);
    EXPECT_EQ(a.FrameAt(0)->TransparentColor(), clNone);

    // Application extensions never reach a frame (the image keeps them).
    TGIFImage b;
    Load(b, FourColours().Loop(0).GraphicControl(0x04, 2, 0).Image(Small()).Trailer().Build());
    ASSERT_NE(b.FrameAt(0)->ExtensionList(), nullptr);
    ASSERT_EQ(b.FrameAt(0)->ExtensionList()->Count(), 1);
    EXPECT_EQ(b.FrameAt(0)->ExtensionList()->Get(0)->Kind(), ekGraphicControl);
    EXPECT_EQ(b.FrameAt(0)->ExtensionList()->Get(0)->FixedBlock()[2], 2);

    // A frame's comment stays with the frame.
    TGIFImage c;
    Load(c, FourColours().Comment({"frame"}).Image(Small()).Trailer().Build());
    ASSERT_NE(c.FrameAt(0)->CommentList(false), nullptr);
    EXPECT_EQ(c.FrameAt(0)->CommentList(false)->Items(), std::vector<std::string>{"frame"});
    EXPECT_EQ(c.GIFData()->CommentLines.Count(), 0);
}

// The identifiers of the image's other application extensions, each with
// the number of frames in front of it.
std::vector<std::pair<std::string, int>> ApplicationsOf(const TGIFImage& image) {
    std::vector<std::pair<std::string, int>> out;
    for (const TGIFApplicationBlock& block : image.GIFData()->ApplicationBlocks)
        out.emplace_back(std::string(reinterpret_cast<const char*>(block.Extension->FixedBlock().data() + 1), 11),
                         block.FramesBefore);
    return out;
}

TEST(GifReader, LoopCountFromTheLoopBlock) {
    const std::string loop3{1, 3, 0};
    struct Case {
        const char* Name;
        std::function<void(GifBuilder&)> Blocks; // in front of the one frame
        std::optional<std::uint16_t> Loop;
        std::vector<std::pair<std::string, int>> Others;
    } cases[] = {
        {"none", [](GifBuilder&) {}, std::nullopt, {}},
        {"for ever", [](GifBuilder& b) { b.Loop(0); }, 0, {}},
        {"count", [](GifBuilder& b) { b.Loop(0x1234); }, 0x1234, {}},
        {"other identifier", [&](GifBuilder& b) { b.Application("ANIMEXTS1.0", {loop3}); }, 3, {}},
        // The obsolete buffering sub-block beside the loop sub-block.
        {"with buffering",
         [&](GifBuilder& b) {
             b.Application("NETSCAPE2.0", {std::string{2, 0, 1, 0, 0}, loop3});
         },
         3,
         {}},
        // The first loop block decides; a later one is not kept.
        {"two", [](GifBuilder& b) { b.Loop(7).Loop(0); }, 7, {}},
        // Without a loop sub-block it is just another application extension.
        {"no loop sub-block",
         [](GifBuilder& b) {
             b.Application("NETSCAPE2.0", {std::string{2, 0, 1, 0, 0}});
         },
         std::nullopt,
         {{"NETSCAPE2.0", 0}}},
        {"short sub-block",
         [](GifBuilder& b) {
             b.Application("NETSCAPE2.0", {std::string{1, 5}});
         },
         std::nullopt,
         {{"NETSCAPE2.0", 0}}},
        {"wrong code",
         [&](GifBuilder& b) { b.Application("NETSCAPE2.1", {loop3}); },
         std::nullopt,
         {{"NETSCAPE2.1", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        GifBuilder b = FourColours();
        c.Blocks(b);
        TGIFImage image;
        Load(image, b.GraphicControl(0x04, 2, 0).Image(Small()).Trailer().Build());
        EXPECT_EQ(image.LoopCount(), c.Loop);
        EXPECT_EQ(ApplicationsOf(image), c.Others);
        ASSERT_EQ(image.FrameCount(), 1);
        ASSERT_NE(image.FrameAt(0)->ExtensionList(), nullptr);
        EXPECT_EQ(image.FrameAt(0)->ExtensionList()->Count(), 1);
        EXPECT_EQ(image.FrameAt(0)->DelayTime(), 20u);
    }
}

TEST(GifReader, ApplicationExtensionsStayAtImageLevelWhereTheyStood) {
    TGIFImage image;
    Load(image, FourColours()
                    .Application("XMP DataXMP", {"<x/>"})
                    .Loop(2)
                    .GraphicControl(0x05, 9, 1)
                    .Image(Small())
                    .GraphicControl(0x04, 3, 0)
                    .Application("ICCRGBG1012", {"icc", "more"})
                    .Comment({"second"})
                    .Image(Small())
                    // Plain text still drops the graphic control in front of
                    // it; the application extension between them stays.
                    .GraphicControl(0x04, 5, 0)
                    .Application("GIFCONnb1.0", {})
                    .PlainText({"hi"})
                    .Image(Small())
                    .Application("UNKNOWN!XXX", {"tail"})
                    .Comment({"the end"})
                    .Trailer()
                    .Build());
    EXPECT_EQ(image.LoopCount(), 2);
    const std::vector<std::pair<std::string, int>> want = {
        {"XMP DataXMP", 0}, {"ICCRGBG1012", 1}, {"GIFCONnb1.0", 2}, {"UNKNOWN!XXX", 3}};
    EXPECT_EQ(ApplicationsOf(image), want);
    ASSERT_EQ(image.FrameCount(), 3);
    const TGIFApplicationBlock& icc = image.GIFData()->ApplicationBlocks[1];
    EXPECT_EQ(icc.Extension->Kind(), ekApplication);
    EXPECT_EQ(icc.Extension->FixedBlock()[0], 11);
    ASSERT_NE(icc.Extension->DataBlocks(), nullptr);
    EXPECT_EQ(icc.Extension->DataBlocks()->Items(), (std::vector<std::string>{"icc", "more"}));
    // The frames bind what they bound without them.
    EXPECT_EQ(image.FrameAt(0)->ExtensionList()->Count(), 1);
    EXPECT_EQ(image.FrameAt(0)->DelayTime(), 90u);
    EXPECT_EQ(image.FrameAt(0)->DisposalMethod(), 1);
    ASSERT_EQ(image.FrameAt(1)->ExtensionList()->Count(), 2);
    EXPECT_EQ(image.FrameAt(1)->DelayTime(), 30u);
    EXPECT_EQ(image.FrameAt(1)->CommentList(false)->Items(), std::vector<std::string>{"second"});
    EXPECT_EQ(image.FrameAt(2)->ExtensionList(), nullptr);
    EXPECT_EQ(image.GIFData()->CommentLines.Items(), std::vector<std::string>{"the end"});
}

TEST(GifReader, CommentBeforeTrailerBecomesImageComment) {
    TGIFImage one;
    Load(one, FourColours().Image(Small()).Comment({"ab", "cd"}).Trailer().Build());
    EXPECT_EQ(one.GIFData()->CommentLines.Items(), (std::vector<std::string>{"ab", "cd"}));

    TGIFImage two;
    Load(two, FourColours().Image(Small()).Comment({"first"}).Comment({"second", "x"}).Trailer().Build());
    EXPECT_EQ(two.GIFData()->CommentLines.Items(), (std::vector<std::string>{"second", "x"}));

    // A comment taken this way lets a stray last byte end the stream.
    TGIFImage stray;
    Load(stray, FourColours().Image(Small()).Comment({"c"}).Raw({0x41}).Build());
    EXPECT_EQ(stray.FrameCount(), 1);
    EXPECT_EQ(stray.GIFData()->CommentLines.Count(), 1);
}

TEST(GifReader, ZeroBytesBetweenBlocks) {
    TGIFImage image;
    Load(image, FourColours().Image(Small()).Raw({0, 0, 0}).GraphicControl(0, 1, 0).Image(Small()).Trailer().Build());
    EXPECT_EQ(image.FrameCount(), 2);
    EXPECT_EQ(image.FrameAt(1)->DelayTime(), 10u);

    // A zero where the first block is expected ends the stream like the trailer.
    TGIFImage early;
    Load(early, FourColours().Raw({0}).Image(Small()).Trailer().Build());
    EXPECT_EQ(early.FrameCount(), 0);
}

TEST(GifReader, EncodedDataIsCapturedByteForByte) {
    Bytes code = EncodeIndices(2, 2, {0, 1, 2, 3}, 2);
    Bytes gif = FourColours().Image(FrameRecipe::Raw(2, 2, code)).Trailer().Raw({1, 2, 3, 0x21, 0x99}).Build();
    TGIFImage image;
    Load(image, gif, false);
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.FrameAt(0)->GIFItem()->EncodedData->Bytes(), code);
    EXPECT_EQ(image.FrameAt(0)->GIFItem()->EncodedData->GetPosition(), 0);

    // Without terminator and trailer: the complete sub-blocks are kept.
    Bytes cut(code.begin(), code.end() - 1);
    TGIFImage open;
    Load(open, FourColours().Image(FrameRecipe::Raw(2, 2, cut)).Build());
    ASSERT_EQ(open.FrameCount(), 1);
    EXPECT_EQ(open.FrameAt(0)->GIFItem()->EncodedData->Bytes(), cut);
}

TEST(GifReader, ImageDescriptorFields) {
    FrameRecipe f = FrameRecipe::Pixels(2, 3, {1, 1, 0, 0, 1, 0}).At(7, 9).Local({{9, 8, 7}, {6, 5, 4}}).Interlace();
    TGIFImage image;
    Load(image, GifBuilder().Screen(20, 20).GlobalTable(Greys(16)).Image(f).Image(Small()).Trailer().Build());
    TGIFFrame* a = image.FrameAt(0);
    EXPECT_EQ(a->Origin(), (TPoint{7, 9}));
    EXPECT_TRUE(a->Interlaced());
    EXPECT_TRUE(a->LocalColorTableFlag());
    EXPECT_EQ(a->GIFItem()->ImageWidth, 2);
    EXPECT_EQ(a->GIFItem()->ImageHeight, 3);
    EXPECT_EQ(a->GIFItem()->DescriptorFlags, 0xC0);
    EXPECT_EQ(a->GIFItem()->BitDepth, 1);
    EXPECT_EQ(a->GIFItem()->Colors.Count, 2u);
    EXPECT_EQ(a->GIFItem()->Colors.Colors[1], (TGIFColorTriple{6, 5, 4}));
    // Without a local table the frame takes a copy of the global one.
    TGIFFrame* b = image.FrameAt(1);
    EXPECT_FALSE(b->LocalColorTableFlag());
    EXPECT_EQ(b->GIFItem()->BitDepth, 4);
    EXPECT_EQ(b->GIFItem()->Colors, image.GIFData()->Colors);
}

TEST(GifReader, GraphicControlFixedPartIsAlwaysSixBytes) {
    // Block size 5: the sixth byte after the label is still part of it; the
    // byte after that is the next introducer.
    TGIFImage image;
    Load(image, FourColours().GraphicControl(0x04, 4, 0, 5).Image(Small()).Trailer().Build());
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.FrameAt(0)->ExtensionList()->Get(0)->FixedBlock()[0], 5);
    EXPECT_EQ(image.FrameAt(0)->DelayTime(), 40u);
}

TEST(GifReader, LoadFromStreamReadsFromThePosition) {
    Bytes gif = FourColours().Image(Small()).Trailer().Build();
    Bytes padded = {'x', 'y', 'z'};
    padded.insert(padded.end(), gif.begin(), gif.end());
    // A plain memory stream is parsed in place, a derived one through a copy:
    // either way the stream ends up past what was read, also after a
    // failure, and the frames keep their own bytes.
    struct TDerivedStream : TMemoryStream {};
    Bytes corrupt = padded;
    corrupt.push_back(0x41);
    corrupt[corrupt.size() - 2] = 0x41; // in place of the trailer
    for (const bool derived : {false, true})
        for (const bool damaged : {false, true}) {
            SCOPED_TRACE(std::string(derived ? "derived" : "plain") + (damaged ? ", damaged" : ""));
            TDerivedStream derivedStream;
            TMemoryStream plainStream;
            TMemoryStream& s = derived ? derivedStream : plainStream;
            FillStream(s, damaged ? corrupt : padded);
            s.SetPosition(3);
            TGIFImage image;
            if (damaged) {
                EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { image.LoadFromStream(s); }),
                          "GIF encoded data is corrupt");
            } else {
                image.LoadFromStream(s);
                EXPECT_EQ(image.FrameIndex(), 0);
                EXPECT_NE(image.FrameAt(0)->FrameBitmap(), nullptr); // frame 0 decoded at once
            }
            EXPECT_EQ(s.GetPosition(), s.GetSize());
            ASSERT_EQ(image.FrameCount(), 1);
            const Bytes captured = image.FrameAt(0)->GIFItem()->EncodedData->Bytes();
            std::fill(s.Memory(), s.Memory() + s.GetSize(), std::uint8_t(0));
            EXPECT_EQ(image.FrameAt(0)->GIFItem()->EncodedData->Bytes(), captured);
        }
}

TEST(GifReader, FailuresAndWhatStays) {
    Bytes code = EncodeIndices(2, 2, {0, 1, 2, 3}, 2);
    struct Case {
        const char* Name;
        Bytes Gif;
        std::string Message;
        bool ReadError; // EReadError rather than EInvalidGraphicOperation
        int FramesKept;
        int FrameIndex = -1; // only a failed decode of frame 0 leaves 0
        std::vector<std::string> Comment = {};
    } cases[] = {
        {"corrupt after image", KeptScreen().Image(Small()).Raw({0x41}).Build(), "GIF encoded data is corrupt", false,
         1},
        {"stray after the image comment",
         KeptScreen().Comment({"kept"}).Raw({0x41, 0}).Build(),
         "Stream read error",
         false,
         0,
         -1,
         {"kept"}},
        {"label 2C", KeptScreen().Raw({0x21, 0x2C, 0}).Image(Small()).Trailer().Build(),
         "Unrecognized extension block: 2C", false, 0},
        {"label 0A", KeptScreen().Image(Small()).Raw({0x21, 0x0A}).Trailer().Build(),
         "Unrecognized extension block: 0A", false, 1},
        {"stray block byte", KeptScreen().Raw({0x41, 0x2C}).Build(), "Stream read error", false, 0},
        {"stray after extensions", KeptScreen().Image(Small()).GraphicControl(0, 0, 0).Raw({0x41, 0}).Build(),
         "Stream read error", false, 1},
        {"inside descriptor", KeptScreen().Raw({0x2C, 0, 0, 0}).Build(), "Stream read error", true, 0},
        {"inside local table", KeptScreen().Raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x81, 1, 2, 3, 4}).Build(),
         "Stream read error", true, 0},
        {"before code size", KeptScreen().Raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x00}).Build(), "Stream read error", true,
         0},
        {"inside sub-block", KeptScreen().Raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x00, 2, 5, 1, 2}).Build(),
         "Stream read error", true, 0},
        {"code size 1 in frame 0", KeptScreen().Image(FrameRecipe::Raw(2, 2, {1, 1, 0x44, 0})).Trailer().Build(),
         "GIF code size not in range 2 to 9", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        ChangeCounter changes(image);
        std::string message = c.ReadError ? FailureOf<EReadError>([&] { Load(image, c.Gif); })
                                          : FailureOf<EInvalidGraphicOperation>([&] { Load(image, c.Gif); });
        EXPECT_EQ(message, c.Message);
        EXPECT_EQ(image.FrameCount(), c.FramesKept);
        EXPECT_EQ(image.FrameIndex(), c.FrameIndex);
        EXPECT_EQ(changes.Count, 0);
        // What was read before the failure stays.
        EXPECT_EQ(image.Version(), 2);
        EXPECT_EQ(image.GIFData()->CommentLines.Items(), c.Comment);
        EXPECT_EQ(image.GIFData()->Colors.Count, 4u);
        EXPECT_EQ(image.GIFData()->Colors.Colors[3], (TGIFColorTriple{3, 3, 3}));
        EXPECT_EQ(image.BackgroundColor(), RGB(2, 2, 2));
        if (c.FramesKept > 0) { // an image without frames reports no screen
            EXPECT_EQ(image.ScreenWidth(), 7);
            EXPECT_EQ(image.ScreenHeight(), 3);
        }
    }
}

// Cuts inside the screen's colour table or an extension are no failure: the
// missing bytes read as zero and the image keeps what came before.
TEST(GifReader, CutsInLenientPartsLoadWhatWasRead) {
    std::vector<Rgb> table = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    Bytes tableCut = GifBuilder().Screen(2, 2, 3).GlobalTable(table).Build();
    tableCut.resize(tableCut.size() - 4); // entry 3 and one byte of entry 2 missing
    Bytes framed = FourColours().Image(Small()).Build();
    auto plus = [&](Bytes tail) {
        Bytes b = framed;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    struct Case {
        const char* Name;
        Bytes Gif;
        int Frames;
        std::vector<std::string> Comment;
    } cases[] = {
        {"global table", tableCut, 0, {}},
        {"graphic control fixed part", plus({0x21, 0xF9, 4, 0x05}), 1, {}},
        {"comment sub-block", plus({0x21, 0xFE, 5, 'a', 'b'}), 1, {"ab"}},
        {"plain text fixed part", plus({0x21, 0x01, 12, 0, 0}), 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TGIFImage image;
        ChangeCounter changes(image);
        Load(image, c.Gif);
        EXPECT_EQ(changes.Count, 1);
        EXPECT_EQ(image.FrameCount(), c.Frames);
        EXPECT_EQ(image.GIFData()->CommentLines.Items(), c.Comment);
    }
    TGIFImage image;
    Load(image, tableCut);
    EXPECT_EQ(image.GIFData()->Colors.Count, 4u);
    EXPECT_EQ(image.GIFData()->Colors.Colors[2], (TGIFColorTriple{7, 8, 0}));
    EXPECT_EQ(image.BackgroundColor(), RGB(0, 0, 0)); // entry 3, all zero
}

TEST(GifReader, DecodeFailureOfFrameZeroRemovesIt) {
    Bytes gif = FourColours().Image(FrameRecipe::Raw(2, 2, {10, 1, 0, 0})).Image(Small()).Trailer().Build();
    TGIFImage image;
    EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { Load(image, gif); }), "GIF code size not in range 2 to 9");
    EXPECT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.FrameIndex(), 0);
    // Without decoding the first frame the same stream loads.
    TGIFImage lazy;
    Load(lazy, gif, false);
    EXPECT_EQ(lazy.FrameCount(), 2);
    EXPECT_EQ(lazy.FrameAt(0)->FrameBitmap(), nullptr);
}

TEST(GifReader, SizeIsCheckedBeforeReading) {
    Bytes gif = FourColours().Image(Small()).Trailer().Build();
    for (std::int64_t size :
         {std::int64_t(-1), std::int64_t(-100000), std::int64_t(gif.size()) + 1, std::int64_t(1) << 40}) {
        SCOPED_TRACE(size);
        TMemoryStream s;
        FillStream(s, gif);
        TGIFImage image;
        Load(image, gif);
        EXPECT_EQ(FailureOf<EReadError>([&] { image.ReadGIFStream(size, s, true); }), "Stream read error");
        EXPECT_EQ(image.FrameCount(), 0);
        if (size < 0) {
            EXPECT_EQ(s.GetPosition(), 0);
        }
    }
    // Size 0 is an empty image.
    TGIFImage image;
    TMemoryStream s;
    image.ReadGIFStream(0, s, true);
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.Version(), 0);
}

TEST(GifReader, StreamsLargerThanTheReadersChunksLoadWhole) {
    // About 1.3 MB: code streams and comment sub-blocks run across the
    // boundaries of the chunks the reader holds a copied stream in (one of
    // a class derived from the memory stream is copied; a plain memory
    // stream is read where it lies).
    auto codeStream = [](std::size_t blocks, std::uint8_t seed) {
        Bytes code = {2};
        for (std::size_t b = 0; b < blocks; ++b) {
            code.push_back(255);
            for (int i = 0; i < 255; ++i) code.push_back(std::uint8_t(seed + b * 7 + std::size_t(i)));
        }
        code.push_back(0);
        return code;
    };
    const std::vector<Bytes> codes = {codeStream(1900, 1), codeStream(1, 2), codeStream(3100, 3)};
    const std::vector<std::string> comment(1200, std::string(250, 'c'));
    GifBuilder gif = FourColours();
    gif.Image(FrameRecipe::Raw(2, 2, codes[0])).Comment(comment).Image(FrameRecipe::Raw(2, 2, codes[1]));
    gif.Image(FrameRecipe::Raw(2, 2, codes[2])).Comment({"end"}).Trailer();
    struct TCopiedStream : TMemoryStream {};
    TMemoryStream inPlace;
    TCopiedStream copied;
    for (TMemoryStream* s : {&inPlace, static_cast<TMemoryStream*>(&copied)}) {
        SCOPED_TRACE(s == &inPlace ? "read in place" : "copied");
        FillStream(*s, gif.Build());
        TGIFImage image;
        image.ReadGIFStream(s->GetSize(), *s, false);
        ASSERT_EQ(image.FrameCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const TMemoryStream& data = *image.FrameAt(i)->GIFItem()->EncodedData;
            EXPECT_EQ(data.Bytes(), codes[std::size_t(i)]) << "frame " << i;
        }
        ASSERT_NE(image.FrameAt(1)->CommentList(false), nullptr);
        EXPECT_EQ(image.FrameAt(1)->CommentList(false)->Items(), comment);
        EXPECT_EQ(image.GIFData()->CommentLines.Items(), std::vector<std::string>{"end"});
    }
}

// Every cut of a three-frame stream, with the result each one must give: a
// cut inside the header fails; one inside the screen, its table or an
// extension loads what came before; one inside an image block, before its
// last sub-block is complete, fails with the frames before it kept; one after
// that loads the frame too.
TEST(GifReader, EveryTruncationFailsCleanlyOrLoadsWhatWasRead) {
    // The stream as steps, so the offsets of its parts can be measured.
    const std::vector<std::function<void(GifBuilder&)>> steps = {
        [](GifBuilder& b) { b.Screen(6, 5).GlobalTable(Greys(16)).Loop(0).GraphicControl(0x09, 7, 3); },
        [](GifBuilder& b) { b.Image(FrameRecipe::Pixels(6, 5, Bytes(30, 5))); },
        [](GifBuilder& b) { b.Comment({"between"}).GraphicControl(0x04, 2, 0); },
        [](GifBuilder& b) {
            b.Image(FrameRecipe::Pixels(3, 2, {1, 2, 3, 4, 5, 6}).At(1, 1).Local(Greys(8)).Interlace());
        },
        [](GifBuilder&) {},
        [](GifBuilder& b) { b.Image(FrameRecipe::Pixels(4, 4, Bytes(16, 15))); },
        [](GifBuilder& b) { b.Comment({"end"}).Trailer(); },
    };
    auto sizeAfter = [&](std::size_t count) {
        GifBuilder b;
        for (std::size_t i = 0; i < count; ++i) steps[i](b);
        return b.Build().size();
    };
    const Bytes gif = [&] {
        GifBuilder b;
        for (const auto& step : steps) step(b);
        return b.Build();
    }();
    // Frame k is step 2k + 1: its introducer, and its terminator (the last byte).
    std::size_t introducer[3], terminator[3];
    for (int k = 0; k < 3; ++k) {
        introducer[k] = sizeAfter(std::size_t(2 * k + 1));
        terminator[k] = sizeAfter(std::size_t(2 * k + 2)) - 1;
    }
    struct Range {
        std::size_t From; // first cut length of the range
        int Frames;
        const char* Message; // nullptr: loads
    };
    const std::vector<Range> ranges = {
        {0, 0, nullptr},
        {1, 0, "Unknown GIF version"},
        {6, 0, nullptr},
        {introducer[0] + 1, 0, "Stream read error"},
        {terminator[0], 1, nullptr},
        {introducer[1] + 1, 1, "Stream read error"},
        {terminator[1], 2, nullptr},
        // Right after an image block a lone introducer at the very end is the
        // end of the stream; after a run of extensions it starts a block.
        {introducer[2] + 2, 2, "Stream read error"},
        {terminator[2], 3, nullptr},
    };
    for (std::size_t n = 0; n <= gif.size(); ++n) {
        SCOPED_TRACE(n);
        const Range* expected = &ranges.front();
        for (const Range& r : ranges)
            if (n >= r.From) expected = &r;
        TGIFImage image;
        std::string message;
        try {
            Load(image, Bytes(gif.begin(), gif.begin() + std::ptrdiff_t(n)));
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, expected->Message ? expected->Message : "");
        EXPECT_EQ(image.FrameCount(), expected->Frames);
        EXPECT_EQ(image.FrameIndex(), expected->Message ? -1 : expected->Frames > 0 ? 0 : -1);
        for (int i = 0; i < image.FrameCount(); ++i) {
            try {
                image.FrameAt(i)->Bitmap();
            } catch (const Exception&) {}
        }
    }
}

} // namespace
} // namespace kelmora
