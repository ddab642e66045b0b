// The GIF image model: defaults, sharing copies, frame copies, comments,
// extensions and the shared routines.
#include <gtest/gtest.h>

#include "GifTestSupport.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

// Three frames; frame 1 has a two-line comment and a graphic control
// extension with transparency and a delay of 7000 hundredths.
Bytes ThreeFrames() {
    // Later tests rely on these numbers. Background index 1 is RGB(40, 50, 60), and frame 1, 2 by
    // 2 at (6, 4), reaches exactly to the 8 by 6 screen. Flags 0x09 hold the transparency bit (1)
    // and disposal method 2 (2 << 2 = 8); transparent entry 2 is RGB(70, 80, 90). A comment
    // belongs to the frame that follows it, so the last one, with no frame after it, belongs to
    // the image.
    return GifBuilder()
        .Screen(8, 6, 1)
        .GlobalTable({{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}})
        .Image(FrameRecipe::Pixels(4, 3, Bytes(12, 1)))
        .Comment({"one", "two"})
        .GraphicControl(0x09, 7000, 2)
        .Image(FrameRecipe::Pixels(2, 2, {0, 1, 2, 3}).At(6, 4))
        .Image(FrameRecipe::Pixels(3, 3, Bytes(9, 1)).Local({{1, 1, 1}, {2, 2, 2}}))
        .Comment({"image"})
        .Trailer()
        .Build();
}

TEST(GifModel, NewImage) {
    TGIFImage image;
    EXPECT_EQ(image.FrameCount(), 0);
    // -1 stands for no current frame, since 0 would name the first one.
    EXPECT_EQ(image.FrameIndex(), -1);
    EXPECT_EQ(image.Version(), 0);
    EXPECT_EQ(image.BackgroundColor(), clNone);
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_EQ(image.ScreenWidth(), 0);
    EXPECT_EQ(image.ScreenHeight(), 0);
    EXPECT_FALSE(image.GetTransparent());
    EXPECT_EQ(image.GetPalette(), 0u);
    // The data store exists from construction with this image as its single holder, so GIFData()
    // can be used before any load.
    EXPECT_EQ(image.GIFData()->RefCount(), 1);
}

TEST(GifModel, SizeCannotBeChanged) {
    TGIFImage image;
    Load(image, ThreeFrames());
    // Attached after the load, so the load's own notifications are not counted.
    ChangeCounter changes(image);
    EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { image.SetWidth(100); }),
              "Cannot change the Size of a GIF image");
    EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { image.SetHeight(1); }),
              "Cannot change the Size of a GIF image");
    // The image's size is that of its current frame, 4 by 3, and not the 8 by 6 screen.
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_EQ(changes.Count, 0);
}

TEST(GifModel, FrameAtOutOfRange) {
    TGIFImage image;
    Load(image, ThreeFrames());
    // Valid indices run from 0 to 2; the message carries the index that was asked for.
    EXPECT_EQ(FailureOf<EListError>([&] { image.FrameAt(5); }), "List index out of bounds (5)");
    EXPECT_EQ(FailureOf<EListError>([&] { image.FrameAt(-1); }), "List index out of bounds (-1)");
}

TEST(GifModel, AssignFromNothingEmptiesAndNotifies) {
    TGIFImage image;
    Load(image, ThreeFrames());
    ChangeCounter changes(image);
    image.Assign(nullptr);
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.FrameCount(), 0);
    EXPECT_EQ(image.Version(), 0);
    EXPECT_EQ(changes.Count, 1);
    // And to itself: nothing at all.
    Load(image, ThreeFrames());
    // The reload above may notify as well, so the count starts again before the self-assignment.
    changes.Count = 0;
    TGIFData* data = image.GIFData();
    // Self-assignment has to be caught before anything is cleared, or the image would lose the
    // very frames it is about to copy.
    image.Assign(&image);
    EXPECT_EQ(image.GIFData(), data);
    EXPECT_EQ(image.FrameCount(), 3);
    EXPECT_EQ(changes.Count, 0);
}

TEST(GifModel, AssignedImagesShareTheirStores) {
    // Held by pointer so that the source can be destroyed halfway through the test.
    auto a = std::make_unique<TGIFImage>();
    Load(*a, ThreeFrames());
    // Decodes frame 2 now, so that there is a bitmap for the assignment to copy.
    a->FrameAt(2)->Bitmap();
    TGIFImage b;
    ChangeCounter changes(b);
    b.Assign(a.get());
    EXPECT_EQ(changes.Count, 1);
    EXPECT_TRUE(b.Equals(a.get()));
    EXPECT_TRUE(a->Equals(&b));
    EXPECT_EQ(b.GIFData(), a->GIFData());
    // One reference for each image. Each frame's item is shared in the same way, so no compressed
    // data is duplicated.
    EXPECT_EQ(b.GIFData()->RefCount(), 2);
    ASSERT_EQ(b.FrameCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.FrameAt(i)->GIFItem(), a->FrameAt(i)->GIFItem());
        EXPECT_EQ(b.FrameAt(i)->GIFItem()->RefCount(), 2);
        EXPECT_EQ(b.FrameAt(i)->LocalColorTableFlag(), a->FrameAt(i)->LocalColorTableFlag());
    }
    // 7000 hundredths are 70000 ms, which no longer fits in 16 bits, so the delay must be kept in
    // a wider type.
    EXPECT_EQ(b.FrameAt(1)->DelayTime(), 70000u);
    EXPECT_EQ(b.FrameAt(1)->DelayHundredths(), 7000u);
    EXPECT_EQ(b.FrameAt(1)->TransparentIndex(), 2);
    // A decoded bitmap is copied, not shared.
    ASSERT_NE(b.FrameAt(2)->FrameBitmap(), nullptr);
    EXPECT_NE(b.FrameAt(2)->FrameBitmap(), a->FrameAt(2)->FrameBitmap());
    EXPECT_EQ(b.ScreenWidth(), 8);
    EXPECT_EQ(b.ScreenHeight(), 6);
    EXPECT_EQ(b.FrameIndex(), 0);
    EXPECT_EQ(b.Version(), 2);
    EXPECT_EQ(b.BackgroundColor(), RGB(40, 50, 60));

    // Destroying the source gives up its references. The counts fall to 1 and the copy must go on
    // working, down to decoding frame 1 from the item it used to share.
    a.reset();
    EXPECT_EQ(b.GIFData()->RefCount(), 1);
    EXPECT_EQ(b.GIFData()->CommentLines.Items(), std::vector<std::string>{"image"});
    EXPECT_EQ(b.FrameAt(1)->GIFItem()->RefCount(), 1);
    EXPECT_EQ(b.FrameAt(1)->Bitmap().GetPixelIndex(1, 1), 3);
}

TEST(GifModel, LoopCountAndApplicationsTravelWithTheStore) {
    TGIFImage a;
    Load(a, GifBuilder()
                .Screen(1, 1)
                .GlobalTable(Greys(2))
                .Loop(4)
                .Application("XMP DataXMP", {"<x/>"})
                .Image(FrameRecipe::Pixels(1, 1, {0}))
                .Trailer()
                .Build());
    TGIFImage b;
    b.Assign(&a); // shares the store
    EXPECT_EQ(b.GIFData(), a.GIFData());
    EXPECT_EQ(b.LoopCount(), 4);

    // Setting one copy's count leaves the other's, and keeps the rest.
    ChangeCounter changes(b);
    // The store has two holders at this point, so b must take a copy of its own before changing
    // it; writing in place would change a's count too.
    b.SetLoopCount(0);
    EXPECT_EQ(changes.Count, 0);
    EXPECT_NE(b.GIFData(), a.GIFData());
    EXPECT_EQ(b.LoopCount(), 0);
    EXPECT_EQ(a.LoopCount(), 4);
    ASSERT_EQ(b.GIFData()->ApplicationBlocks.size(), 1u);
    // The application extension is duplicated along with the store: a different object with the
    // same contents.
    EXPECT_NE(b.GIFData()->ApplicationBlocks[0].Extension, a.GIFData()->ApplicationBlocks[0].Extension);
    EXPECT_EQ(b.GIFData()->ApplicationBlocks[0].Extension->DataBlocks()->Items(), std::vector<std::string>{"<x/>"});
    EXPECT_EQ(b.GIFData()->Colors, a.GIFData()->Colors);
    // A store held alone is changed in place.
    const TGIFData* own = b.GIFData();
    // No value removes the loop count, which is not the same as the count of 0 set above.
    b.SetLoopCount(std::nullopt);
    EXPECT_EQ(b.GIFData(), own);
    EXPECT_FALSE(b.LoopCount());

    // A load starts from nothing.
    Load(a, ThreeFrames());
    EXPECT_FALSE(a.LoopCount());
    EXPECT_TRUE(a.GIFData()->ApplicationBlocks.empty());
}

TEST(GifModel, ImageAssignedFromAFrame) {
    TGIFImage source;
    Load(source, ThreeFrames());
    TGIFImage image;
    ChangeCounter changes(image);
    image.Assign(source.FrameAt(1));
    EXPECT_EQ(changes.Count, 1);
    ASSERT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.FrameIndex(), 0);
    // One frame gives version 1, even though this one has a delay and a transparent entry.
    EXPECT_EQ(image.Version(), 1);
    // The new image gets a store of its own, with the source's colour table but not its comments.
    EXPECT_NE(image.GIFData(), source.GIFData());
    EXPECT_EQ(image.GIFData()->Colors, source.GIFData()->Colors);
    EXPECT_EQ(image.GIFData()->CommentLines.Count(), 0);
    TGIFFrame* f = image.FrameAt(0);
    // In its source this frame used the global table. Under another owner it is marked as having a
    // local one, so its colours do not depend on that image's table.
    EXPECT_TRUE(f->LocalColorTableFlag());
    EXPECT_EQ(f->GIFItem(), source.FrameAt(1)->GIFItem());
    EXPECT_EQ(f->Origin(), (TPoint{6, 4}));
    EXPECT_EQ(f->DelayTime(), 70000u);
    EXPECT_EQ(f->TransparentColor(), RGB(70, 80, 90));
    // The frame assignment measured the screen: 2 + 6 by 2 + 4.
    EXPECT_EQ(image.ScreenWidth(), 8);
    EXPECT_EQ(image.ScreenHeight(), 6);

    // From one of its own frames: the frame outlives the clearing, and the
    // screen data comes from the image as it was.
    TGIFItem* item = source.FrameAt(1)->GIFItem();
    // Copied by value, because the assignment below clears the image whose store these colours are
    // read from.
    const TGIFColorMap colours = source.GIFData()->Colors;
    source.Assign(source.FrameAt(1));
    ASSERT_EQ(source.FrameCount(), 1);
    EXPECT_EQ(source.FrameAt(0)->GIFItem(), item);
    EXPECT_EQ(source.GIFData()->Colors, colours);
    EXPECT_EQ(source.FrameAt(0)->TransparentColor(), RGB(70, 80, 90));
    EXPECT_EQ(source.FrameAt(0)->Bitmap().GetPixelIndex(1, 1), 3);
}

TEST(GifModel, FrameAssignment) {
    TGIFImage source;
    Load(source, ThreeFrames());
    TGIFImage other;
    Load(other, ThreeFrames());

    // Within one owner the flag is copied.
    other.FrameAt(1)->Assign(other.FrameAt(2));
    EXPECT_TRUE(other.FrameAt(1)->LocalColorTableFlag());
    other.FrameAt(2)->Assign(other.FrameAt(0));
    EXPECT_FALSE(other.FrameAt(2)->LocalColorTableFlag());

    // From a frame: the comment is copied, no other extension.
    TGIFFrame& target = *other.FrameAt(0);
    target.Assign(source.FrameAt(1));
    ASSERT_NE(target.CommentList(false), nullptr);
    EXPECT_EQ(target.CommentList(false)->Items(), (std::vector<std::string>{"one", "two"}));
    EXPECT_NE(target.CommentList(false), source.FrameAt(1)->CommentList(false));
    // The graphic control extension stays behind, yet the transparent index and the delay below
    // still arrive, so the frame keeps them outside its extension list.
    EXPECT_EQ(LocateExtension(target.ExtensionList(), ekGraphicControl), nullptr);
    EXPECT_TRUE(target.LocalColorTableFlag()); // another owner
    EXPECT_EQ(target.TransparentIndex(), 2);
    EXPECT_EQ(target.DelayHundredths(), 7000u);

    // From a frame not decoded yet: the old picture goes with the old item,
    // so the frame is measured and drawn from the new one.
    TGIFFrame& decoded = *other.FrameAt(2);
    // Frame 2 was assigned from frame 0 above, hence the width 4. Calling Bitmap() also makes sure
    // that there is an old picture to get rid of.
    ASSERT_EQ(decoded.Bitmap().Width(), 4);
    TGIFImage lazy;
    // The last argument leaves the frames undecoded, so the source has no bitmap to hand over.
    Load(lazy, ThreeFrames(), false);
    decoded.Assign(lazy.FrameAt(2));
    // FrameBitmap() only reports what is there, while Bitmap() decodes when needed, so this check
    // has to come before the next one.
    EXPECT_EQ(decoded.FrameBitmap(), nullptr);
    EXPECT_EQ(decoded.Bitmap().Width(), 3);
    EXPECT_EQ(other.ScreenWidth(), 8);

    // From an image: its current frame; from an empty image: reset.
    TGIFFrame loose(nullptr);
    loose.Assign(&source);
    EXPECT_EQ(loose.GIFItem(), source.FrameAt(0)->GIFItem());
    TGIFImage empty;
    loose.Assign(&empty);
    // The reset puts a new item in place. Emptying the old one would destroy data that the
    // source's frame still uses.
    EXPECT_NE(loose.GIFItem(), source.FrameAt(0)->GIFItem());
    EXPECT_FALSE(loose.GIFItem()->EncodedData);
    EXPECT_EQ(loose.FrameBitmap(), nullptr);
    EXPECT_EQ(loose.Width(), 0);
}

TEST(GifModel, AssignRefusesOtherKinds) {
    TGIFImage image;
    TExtension ext(ekComment);
    // The message names the class of the source first and that of the target second.
    EXPECT_EQ(FailureOf<EConvertError>([&] { image.Assign(&ext); }), "Cannot assign a TExtension to a TGIFImage");
    TGIFFrame frame(&image);
    EXPECT_EQ(FailureOf<EConvertError>([&] { frame.Assign(&ext); }), "Cannot assign a TExtension to a TGIFFrame");
    EXPECT_EQ(FailureOf<EConvertError>([&] { ext.Assign(&frame); }), "Cannot assign a TGIFFrame to a TExtension");
}

TEST(GifModel, GetTransparentNeedsFlagAndATransparentFrame) {
    TGIFImage image;
    Load(image, ThreeFrames());
    // Only frame 1 has a transparent entry and frame 0 is the current one, so a single such frame
    // anywhere in the image is enough.
    EXPECT_TRUE(image.GetTransparent());
    ChangeCounter changes(image);
    image.SetTransparent(false);
    EXPECT_FALSE(image.GetTransparent());
    EXPECT_EQ(changes.Count, 1);
    TGIFImage opaque;
    Load(opaque, GifBuilder().GlobalTable(Greys(2)).Image(FrameRecipe::Pixels(1, 1, {0})).Trailer().Build());
    EXPECT_FALSE(opaque.GetTransparent());
}

TEST(GifModel, GetEmptyLooksAtTheCurrentFramesData) {
    TGIFImage image;
    Load(image, ThreeFrames(), false);
    EXPECT_FALSE(image.GetEmpty());
    // With no decoded bitmap, the encoded data is all that keeps the current frame from being
    // empty. Once it is gone the image counts as empty, although it still has three frames.
    image.FrameAt(0)->GIFItem()->EncodedData->SetSize(0);
    EXPECT_TRUE(image.GetEmpty());
    EXPECT_EQ(image.ScreenWidth(), 0);
    image.FrameAt(0)->RenewBitmap(); // a bitmap, even an empty one, counts
    EXPECT_FALSE(image.GetEmpty());
}

TEST(GifModel, RecalcScreenSizeKeepsTheLow16Bits) {
    TGIFImage image;
    Load(image, GifBuilder()
                    .Screen(1, 1)
                    .GlobalTable(Greys(2))
                    .Image(FrameRecipe::Pixels(3, 2, Bytes(6, 1)).At(65535, 10))
                    .Trailer()
                    .Build());
    image.RecalcScreenSize();
    // 65535 + 3 = 65538, whose low 16 bits are 2. The height does not overflow: 10 + 2 = 12.
    EXPECT_EQ(image.ScreenWidth(), (65535 + 3) & 0xFFFF);
    EXPECT_EQ(image.ScreenHeight(), 12);
}

TEST(GifModel, CommentListAndExtensions) {
    TGIFFrame frame(nullptr);
    EXPECT_EQ(frame.CommentList(false), nullptr);
    EXPECT_EQ(frame.ExtensionList(), nullptr);
    // With true, the missing comment extension and its list are created; with false, as above, the
    // call only looks. Asking again gives back the same list.
    TStringList* list = frame.CommentList(true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(frame.CommentList(true), list);
    ASSERT_EQ(frame.ExtensionList()->Count(), 1);
    EXPECT_EQ(frame.ExtensionList()->Get(0)->Kind(), ekComment);
    TStringList lines;
    lines.Add("a");
    lines.Add("b");
    frame.SetCommentLines(lines);
    EXPECT_EQ(list->Items(), lines.Items());
    // Source and target are the same list here, so clearing the target before reading the source
    // would lose the lines.
    frame.SetCommentLines(*list); // from its own list
    EXPECT_EQ(list->Items(), lines.Items());

    auto extensions = std::make_unique<TExtensionList>();
    extensions->Add(std::make_unique<TExtension>(ekComment));
    extensions->Add(std::make_unique<TExtension>(ekGraphicControl));
    extensions->Add(std::make_unique<TExtension>(ekComment));
    // Of two comment extensions the last is found, at position 2 and not 0.
    EXPECT_EQ(LocateExtension(extensions.get(), ekComment), extensions->Get(2));
    EXPECT_EQ(LocateExtension(extensions.get(), ekApplication), nullptr);
    EXPECT_EQ(LocateExtension(nullptr, ekComment), nullptr);
    DisposeExtensions(extensions);
    EXPECT_EQ(extensions, nullptr);
    // The first call left the pointer null, and a second call has to accept that.
    DisposeExtensions(extensions);

    // An extension copy keeps its own list when the source has none.
    TExtension a(ekComment), b(ekGraphicControl);
    a.SetDataBlocks(std::make_unique<TStringList>());
    a.DataBlocks()->Add("keep");
    b.FixedBlock()[1] = 9;
    a.Assign(&b);
    EXPECT_EQ(a.Kind(), ekGraphicControl);
    EXPECT_EQ(a.FixedBlock()[1], 9);
    EXPECT_EQ(a.DataBlocks()->Items(), std::vector<std::string>{"keep"});
}

TEST(GifModel, SharedRoutines) {
    for (int bits = 1; bits <= 8; ++bits) EXPECT_EQ(ColorCountToBits(1 << bits), bits);
    // Powers of two are not enough: 1 is refused at the bottom and 512 at the top, so the accepted
    // sizes run from 2 to 256.
    for (int bad : {0, 1, 3, 255, 257, 512, -2})
        EXPECT_EQ(FailureOf<EInvalidGraphicOperation>([&] { ColorCountToBits(bad); }),
                  "Wrong number of colors; must be a power of 2")
            << bad;
    // Red goes in the lowest byte: 1 + (2 << 8) + (3 << 16) = 0x030201.
    EXPECT_EQ(TripleToColor(1, 2, 3), 0x030201u);
    EXPECT_EQ(ExtensionLabel(ekGraphicControl), 0xF9);
    EXPECT_EQ(ExtensionLabel(ekPlainText), 0x01);
    EXPECT_EQ(ExtensionLabel(ekApplication), 0xFF);
    EXPECT_EQ(ExtensionLabel(ekComment), 0xFE);
}

TEST(GifModel, DelayTimeHoldsLongDelays) {
    TGIFFrame frame(nullptr);
    frame.SetDelayTime(70000);
    EXPECT_EQ(frame.DelayTime(), 70000u);
    EXPECT_EQ(frame.DelayHundredths(), 7000u);
    // The largest 32-bit value. Adding 5 before dividing, in order to round, would wrap around to
    // 4 and give 0 hundredths.
    frame.SetDelayTime(0xFFFFFFFFu);
    EXPECT_EQ(frame.DelayTime(), 0xFFFFFFFFu);
    EXPECT_EQ(frame.DelayHundredths(), 429496729u) << "whole hundredths, truncated";
}

TEST(GifModel, ImageAssignedToABitmapTakesTheCurrentFrame) {
    TGIFImage image;
    Load(image, ThreeFrames());
    TBitmap bitmap;
    bitmap.Assign(&image);
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 3);
    // Frame 0 is filled with entry 1 of the global table, which is this colour.
    EXPECT_EQ(bitmap.GetPixelColor(0, 0), RGB(40, 50, 60));
    TBitmap fromFrame;
    image.FrameAt(1)->AssignTo(&fromFrame);
    EXPECT_EQ(fromFrame.Width(), 2);
    EXPECT_TRUE(fromFrame.GetTransparent());
    // Entry 2 of the global table, the transparent entry of frame 1; the bitmap receives it as a
    // colour and not as an index.
    EXPECT_EQ(fromFrame.GetTransparentColor(), RGB(70, 80, 90));
    TGIFImage empty;
    // The bitmap held a picture up to here, so an empty image must clear it and not leave it
    // alone.
    bitmap.Assign(&empty);
    EXPECT_TRUE(bitmap.GetEmpty());
}

// Measuring the screen reads the frames' sizes without decoding them, so an
// image with a damaged later frame still copies; the damage shows when that
// frame is drawn.
TEST(GifModel, AssignMeasuresWithoutDecoding) {
    TGIFImage source;
    Load(source, GifBuilder()
                     .Screen(4, 4)
                     .GlobalTable(Greys(4))
                     .Image(FrameRecipe::Pixels(2, 2, Bytes(4, 1)))
                     .Image(FrameRecipe::Raw(3, 5, Bytes{0x02, 0x01, 0x04, 0x00}).At(1, 0))
                     .Trailer()
                     .Build());
    TGIFImage copy;
    copy.Assign(&source);
    ASSERT_EQ(copy.FrameCount(), 2);
    // No bitmap exists after the copy, so the second frame, whose data cannot be decoded, was not
    // touched.
    EXPECT_EQ(copy.FrameAt(1)->FrameBitmap(), nullptr);
    copy.RecalcScreenSize();
    // Taken from the frames' offsets and sizes: the second frame needs 1 + 3 = 4 across and 0 + 5
    // = 5 down, one more than the declared height of 4.
    EXPECT_EQ(copy.ScreenWidth(), 4);
    EXPECT_EQ(copy.ScreenHeight(), 5);
    EXPECT_THROW(copy.FrameAt(1)->Bitmap(), EInvalidGraphicOperation);
}

} // namespace
} // namespace kelmora
