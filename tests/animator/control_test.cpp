// The animator control: defaults, assignment and auto-size, placement of the
// picture, transparency over what lies beneath, setters that compare first,
// and the control's failure rules.
#include <gtest/gtest.h>

#include "AnimatorFixture.h"

namespace kelmora {
namespace {

using animtest::AnimatorTest;
using animtest::FramePlan;
using animtest::TColorBox;

// A kind of picture the GIF image does not take.
class TStranger : public TPersistent {
public:
    const char* ClassName() const override { return "TStranger"; }
};

TEST_F(AnimatorTest, NewControlDefaults) {
    auto* A = AddAnimator();
    EXPECT_EQ(A->Width(), 105);
    EXPECT_EQ(A->Height(), 105);
    EXPECT_TRUE(A->Image()->GetEmpty());
    EXPECT_FALSE(A->Animate());
    EXPECT_TRUE(A->AutoSize());
    EXPECT_TRUE(A->Loop());
    EXPECT_TRUE(A->Transparent());
    EXPECT_FALSE(A->Center());
    EXPECT_FALSE(A->Stretch());
    EXPECT_EQ(A->FrameIndex(), 0);
    EXPECT_TRUE(A->ParentColor());
    EXPECT_TRUE(A->ControlStyle().Contains(csOpaque));
    EXPECT_EQ(A->AnimationTimer().Interval(), 1000u);
    EXPECT_EQ(A->AnimationTimer().Owner(), A);
    EXPECT_EQ(A->GetPalette(), 0u);
    EXPECT_EQ(A->Align(), alNone);
    EXPECT_EQ(A->Cursor(), crDefault);
    EXPECT_EQ(A->DragMode(), dmManual);
    EXPECT_EQ(A->DragCursor(), crDrag);
    EXPECT_TRUE(events.empty());
}

TEST_F(AnimatorTest, MouseReachesTheControlAndAutomaticDragEndsWithoutEffect) {
    auto* A = AddAnimator(10, 10);
    A->OnClick = [this](TObject*) { events.push_back("click"); };
    A->OnDblClick = [this](TObject*) { events.push_back("dblclick"); };
    A->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int X, int Y) {
        events.push_back("down " + std::to_string(X) + "," + std::to_string(Y));
    };
    A->OnStartDrag = [this](TObject*, TDragObject*&) { events.push_back("startdrag"); };
    A->OnEndDrag = [this](TObject*, TObject* Target, int, int) {
        events.push_back(Target == nullptr ? "enddrag none" : "enddrag?");
    };
    const TWindowHandle h = form->Handle();
    ws.UserClickAt(h, 20, 30);
    ws.UserMouse(h, TMouseAction::maDoubleClick, 20, 30, mbLeft, {ssLeft});
    ws.UserMouse(h, TMouseAction::maUp, 20, 30);
    A->SetDragMode(dmAutomatic);
    ws.UserMouse(h, TMouseAction::maDown, 20, 30, mbLeft, {ssLeft});
    EXPECT_TRUE(A->Dragging());
    ws.UserMouse(h, TMouseAction::maMove, 100, 100, mbLeft, {ssLeft});
    ws.UserMouse(h, TMouseAction::maUp, 100, 100);
    EXPECT_FALSE(A->Dragging());
    EXPECT_EQ(events,
              (std::vector<std::string>{"down 10,20", "click", "dblclick", "down 10,20", "startdrag", "enddrag none"}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(AnimatorTest, AssignWithAutoSizeTakesTheScreenSizeAtTheOldPosition) {
    auto* A = AddAnimator(5, 7);
    Show(*A, 70, 70, {{1, 0, 0, 0, 2, 2, "RGBY", 4}, {1, 0, 3, 3, 1, 1, "W", 6}});
    EXPECT_EQ(A->BoundsRect(), Rect(5, 7, 75, 77));
    EXPECT_EQ(A->FrameIndex(), 0);
    EXPECT_EQ(A->AnimationTimer().Interval(), 40u);
    EXPECT_EQ(events, std::vector<std::string>{"change"});
    EXPECT_EQ(A->Image()->FrameCount(), 2);
}

TEST_F(AnimatorTest, AutoSizeOffKeepsTheSizeAndThePictureSitsTopLeft) {
    auto* A = AddAnimator();
    A->SetAutoSize(false);
    A->SetBounds(0, 0, 4, 3);
    Show(*A, 2, 2, {{1, 0, 0, 0, 2, 2, "RGBY"}});
    EXPECT_EQ(A->BoundsRect(), Rect(0, 0, 4, 3));
    EXPECT_EQ(ScreenText(Rect(0, 0, 4, 3)), "RGWW|BYWW|WWWW");
    // Switching it on applies the size at once.
    A->SetAutoSize(true);
    EXPECT_EQ(A->BoundsRect(), Rect(0, 0, 2, 2));
}

struct PlacementCase {
    const char* Name;
    bool Center, Stretch;
    TRect Bounds;
    std::vector<FramePlan> Frames;
    int SW, SH;
    TRect Probe; // form pixels read
    const char* Expected;
};

TEST_F(AnimatorTest, PicturePlacement) {
    // 6 x 6 frame: red with a green 2 x 2 square at (2, 2).
    const std::vector<FramePlan> Square = {{1, 0, 0, 0, 6, 6, "RRRRRRRRRRRRRRGGRRRRGGRRRRRRRRRRRRRR"}};
    const PlacementCase Cases[] = {
        {"CentredLargerPictureIsCutEquallyTruncatingTowardZero", true, false, Rect(10, 10, 13, 13), Square, 6, 6,
         Rect(10, 10, 13, 13), "RRR|RGG|RGG"},
        {"CentredSmallerPictureHasTheBackgroundAround", true, false, Rect(10, 10, 18, 18), Square, 6, 6,
         Rect(10, 10, 18, 11), "WWWWWWWW"},
        {"StretchWinsOverCenter",
         true,
         true,
         Rect(10, 10, 14, 12),
         {{1, 0, 0, 0, 2, 1, "RG"}},
         2,
         1,
         Rect(10, 10, 14, 12),
         "RRGG|RRGG"},
        {"StretchShrinks", false, true, Rect(10, 10, 13, 13), Square, 6, 6, Rect(10, 10, 13, 13), "RRR|RGR|RRR"},
    };
    for (const PlacementCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto* A = AddAnimator();
        A->SetAutoSize(false);
        A->SetBounds(C.Bounds.Left, C.Bounds.Top, C.Bounds.Right - C.Bounds.Left, C.Bounds.Bottom - C.Bounds.Top);
        A->SetCenter(C.Center);
        A->SetStretch(C.Stretch);
        Show(*A, C.SW, C.SH, C.Frames);
        EXPECT_EQ(ScreenText(C.Probe), C.Expected);
        delete A;
    }
}

// 70 x 70 in 61 x 61: -9 div 2 is -4, so picture pixel (4, 4) lands on the control's (0, 0).
TEST_F(AnimatorTest, CenteredSeventyInSixtyOneStartsAtMinusFour) {
    auto* A = AddAnimator(20, 20);
    A->SetAutoSize(false);
    A->SetBounds(20, 20, 61, 61);
    A->SetCenter(true);
    Show(*A, 70, 70, {{1, 0, 4, 4, 1, 1, "R"}, {1, 0, 3, 3, 1, 1, "G"}});
    EXPECT_EQ(ScreenText(Rect(20, 20, 21, 21)), "R");
}

TEST_F(AnimatorTest, TransparencyLetsWhatLiesBeneathShow) {
    new TColorBox(form, Rect(0, 0, 3, 1), clBlue);
    auto* A = AddAnimator();
    // Frame 0: magenta is transparent; frame 1 covers only the first pixel.
    Show(*A, 3, 1, {{1, 'M', 0, 0, 2, 1, "MR"}, {1, 0, 0, 0, 1, 1, "G"}});
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "BRB");
    A->SetTransparent(false);
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "MRM");
    A->SetTransparent(true);
    A->SetFrameIndex(1);
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "GRB");
}

// Without any transparent colour nothing beneath is copied: the fill (the
// parent's colour) shows beside the picture, and the picture covers the rest.
TEST_F(AnimatorTest, ImageWithoutTransparencyCoversAndCopiesNothingBeneath) {
    new TColorBox(form, Rect(0, 0, 3, 1), clBlue);
    auto* A = AddAnimator();
    A->SetAutoSize(false);
    A->SetBounds(0, 0, 3, 1);
    Show(*A, 2, 1, {{1, 0, 0, 0, 2, 1, "RR"}});
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "RRW");
    // An empty image shows what lies beneath.
    A->SetImage(nullptr);
    EXPECT_EQ(A->FrameIndex(), -1);
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "BBB");
}

TEST_F(AnimatorTest, EmptyImageKeepsTheIntervalAndReportsTheChange) {
    auto* A = AddAnimator();
    Show(*A, 2, 1, {{1, 0, 0, 0, 1, 1, "R", 7}, {1, 0, 0, 0, 1, 1, "G"}});
    events.clear();
    A->SetImage(nullptr);
    EXPECT_EQ(A->FrameIndex(), -1);
    EXPECT_EQ(A->AnimationTimer().Interval(), 70u);
    EXPECT_EQ(events, std::vector<std::string>{"change"});
}

TEST_F(AnimatorTest, SettingAPropertyToItsValueDoesNothing) {
    auto* A = AddAnimator();
    Show(*A, 2, 1, {{1, 'M', 0, 0, 1, 1, "R"}, {1, 0, 0, 0, 1, 1, "G"}});
    ws.ProcessMessages();
    events.clear();
    ws.ClearInvalidatedRects(form->Handle());
    const int Paints = ws.PaintCount(form->Handle());
    A->SetAnimate(false);
    A->SetAutoSize(true);
    A->SetCenter(false);
    A->SetStretch(false);
    A->SetTransparent(true);
    A->SetFrameIndex(0);
    A->SetLoop(true);
    ws.ProcessMessages();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(ws.InvalidatedRects(form->Handle()).empty());
    EXPECT_EQ(ws.PaintCount(form->Handle()), Paints);
    // A new value is painted in the next cycle.
    A->SetCenter(true);
    EXPECT_FALSE(ws.InvalidatedRects(form->Handle()).empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(AnimatorTest, FailingAssignLeavesEverythingAsItWas) {
    auto* A = AddAnimator(3, 4);
    Show(*A, 2, 1, {{1, 0, 0, 0, 1, 1, "R"}, {1, 0, 1, 0, 1, 1, "G"}});
    A->SetFrameIndex(1);
    events.clear();
    TStranger Stranger;
    EXPECT_THROW(A->SetImage(&Stranger), EConvertError);
    EXPECT_EQ(A->BoundsRect(), Rect(3, 4, 5, 5));
    EXPECT_EQ(A->FrameIndex(), 1);
    EXPECT_EQ(A->Image()->FrameCount(), 2);
    EXPECT_TRUE(events.empty());
}

// The control keeps its own image object and its kept picture never
// outlives an image change, even to a picture of the same shape.
TEST_F(AnimatorTest, NewImageOfTheSameShapeIsShown) {
    auto* A = AddAnimator();
    TGIFImage* Own = A->Image();
    Show(*A, 2, 1, {{1, 0, 0, 0, 2, 1, "RR"}, {1, 0, 0, 0, 1, 1, "G"}});
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    Show(*A, 2, 1, {{1, 0, 0, 0, 2, 1, "BB"}, {1, 0, 0, 0, 1, 1, "G"}});
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "BB");
    EXPECT_EQ(A->Image(), Own);
}

TEST_F(AnimatorTest, ControlWithoutAreaDrawsNothingAndNeverFails) {
    auto* A = AddAnimator();
    A->SetAutoSize(false);
    Show(*A, 2, 1, {{1, 0, 0, 0, 2, 1, "RR"}});
    TBitmap Target(4, 4);
    const auto Before = animtest::Pixels(Target);
    for (TPoint Size : {TPoint{0, 5}, TPoint{5, 0}, TPoint{-3, -3}}) {
        A->SetBounds(0, 0, Size.X, Size.Y);
        EXPECT_NO_THROW(A->PaintControl(Target, {0, 0}, Rect(0, 0, 4, 4)));
        EXPECT_NO_THROW(A->Repaint());
        ws.ProcessMessages();
    }
    EXPECT_EQ(animtest::Pixels(Target), Before);
    EXPECT_TRUE(reports.empty());
}

// A frame that cannot be decoded: one report, then the background without
// raising again until the frame index (or the image, or a display setting) changes.
TEST_F(AnimatorTest, FailingFrameIsReportedOnce) {
    auto Gif = gifbuilder::GifBuilder()
                   .Screen(2, 1)
                   .GlobalTable(animtest::Palette())
                   .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {1, 1}))
                   .Image(gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0}))
                   .Trailer()
                   .Build();
    auto* A = AddAnimator();
    auto Source = animtest::LoadGif(Gif);
    A->SetImage(Source.get());
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    A->SetFrameIndex(1);
    ws.ProcessMessages();
    ASSERT_EQ(reports.size(), 1u);
    for (int I = 0; I < 3; ++I) {
        A->Invalidate();
        ws.ProcessMessages();
        EXPECT_NO_THROW(A->Repaint());
    }
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "WW");
    A->SetFrameIndex(0);
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    EXPECT_EQ(reports.size(), 1u);
    // Trying the frame again is a new failure, reported once more.
    A->SetFrameIndex(1);
    ws.ProcessMessages();
    A->SetStretch(true);
    EXPECT_THROW(A->Repaint(), Exception);
    EXPECT_NO_THROW(A->Repaint());
    EXPECT_EQ(reports.size(), 2u);
}

// A control too large for its off-screen picture fails like a bad frame:
// once, and a new size brings the picture back.
// A control far larger than the window draws only the part the window shows,
// so its size costs nothing and fails nothing.
TEST_F(AnimatorTest, OversizeControlPaintsWhatTheWindowShows) {
    auto* A = AddAnimator();
    A->SetAutoSize(false);
    Show(*A, 2, 1, {{1, 0, 0, 0, 2, 1, "RG"}});
    A->SetBounds(0, 0, 40000, 40000);
    ws.ProcessMessages();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "RGW");
    A->SetStretch(true);
    // Each screen pixel is 20000 control pixels wide: the window shows the first.
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "RRR");
    EXPECT_TRUE(reports.empty());
}

// A load whose first frame cannot be decoded fails and leaves the next frame
// current, undecoded; the palette change of the load before is still
// unreported (no form), so the destructor's repaint request asks the
// palette, which decodes that frame and fails. Destruction must not raise.
TEST_F(AnimatorTest, DestructionAfterAFailedLoadDoesNotRaise) {
    auto* A = new TGIFAnimator(nullptr);
    A->OnStop = [this](TObject*) { events.push_back("stop"); };
    animtest::LoadInto(*A->Image(), animtest::BuildGif(2, 1, {{1, 0, 0, 0, 2, 1, "RG"}}));
    A->SetAnimate(true);
    const auto Damaged = gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0});
    auto Gif = gifbuilder::GifBuilder().Screen(2, 1).GlobalTable(animtest::Palette()).Image(Damaged).Image(Damaged);
    EXPECT_THROW(animtest::LoadInto(*A->Image(), Gif.Trailer().Build()), Exception);
    ASSERT_TRUE(A->Image()->GetPaletteModified());
    delete A;
    EXPECT_TRUE(events.empty());
}

// A load into the control's own image changes the palette: the form is
// asked (later, not while drawing) to realise palettes again, once.
TEST_F(AnimatorTest, PaletteChangeIsReportedToAnActiveForm) {
    for (bool Visible : {true, false}) {
        SCOPED_TRACE(Visible);
        auto* A = AddAnimator();
        A->SetVisible(Visible);
        ws.ProcessMessages();
        const std::size_t Before = ws.PendingTasks();
        animtest::LoadInto(*A->Image(), animtest::BuildGif(2, 1, {{1, 0, 0, 0, 2, 1, "RG"}}));
        EXPECT_EQ(A->Image()->GetPaletteModified(), !Visible);
        EXPECT_EQ(ws.PendingTasks(), Before + (Visible ? 1 : 0));
        ws.ProcessMessages();
        EXPECT_NE(A->GetPalette(), 0u);
        delete A;
    }
}

} // namespace
} // namespace kelmora
