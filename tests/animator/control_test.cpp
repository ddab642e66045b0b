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
    auto* a = AddAnimator();
    EXPECT_EQ(a->Width(), 105);
    EXPECT_EQ(a->Height(), 105);
    EXPECT_TRUE(a->Image()->GetEmpty());
    EXPECT_FALSE(a->Animate());
    EXPECT_TRUE(a->AutoSize());
    EXPECT_TRUE(a->Loop());
    EXPECT_TRUE(a->Transparent());
    EXPECT_FALSE(a->Center());
    EXPECT_FALSE(a->Stretch());
    EXPECT_EQ(a->FrameIndex(), 0);
    EXPECT_TRUE(a->ParentColor());
    EXPECT_TRUE(a->ControlStyle().Contains(csOpaque));
    EXPECT_EQ(a->AnimationTimer().Interval(), 1000u);
    EXPECT_EQ(a->AnimationTimer().Owner(), a);
    EXPECT_EQ(a->GetPalette(), 0u);
    EXPECT_EQ(a->Align(), alNone);
    EXPECT_EQ(a->Cursor(), crDefault);
    EXPECT_EQ(a->DragMode(), dmManual);
    EXPECT_EQ(a->DragCursor(), crDrag);
    EXPECT_TRUE(events.empty());
}

TEST_F(AnimatorTest, MouseReachesTheControlAndAutomaticDragEndsWithoutEffect) {
    auto* a = AddAnimator(10, 10);
    a->OnClick = [this](TObject*) { events.push_back("click"); };
    a->OnDblClick = [this](TObject*) { events.push_back("dblclick"); };
    a->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int x, int y) {
        events.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    };
    a->OnStartDrag = [this](TObject*, TDragObject*&) { events.push_back("startdrag"); };
    a->OnEndDrag = [this](TObject*, TObject* target, int, int) {
        events.push_back(target == nullptr ? "enddrag none" : "enddrag?");
    };
    const TWindowHandle h = form->Handle();
    ws.UserClickAt(h, 20, 30);
    ws.UserMouse(h, TMouseAction::maDoubleClick, 20, 30, mbLeft, {ssLeft});
    ws.UserMouse(h, TMouseAction::maUp, 20, 30);
    a->SetDragMode(dmAutomatic);
    ws.UserMouse(h, TMouseAction::maDown, 20, 30, mbLeft, {ssLeft});
    EXPECT_TRUE(a->Dragging());
    ws.UserMouse(h, TMouseAction::maMove, 100, 100, mbLeft, {ssLeft});
    ws.UserMouse(h, TMouseAction::maUp, 100, 100);
    EXPECT_FALSE(a->Dragging());
    EXPECT_EQ(events,
              (std::vector<std::string>{"down 10,20", "click", "dblclick", "down 10,20", "startdrag", "enddrag none"}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(AnimatorTest, AssignWithAutoSizeTakesTheScreenSizeAtTheOldPosition) {
    auto* a = AddAnimator(5, 7);
    Show(*a, 70, 70, {{1, 0, 0, 0, 2, 2, "RGBY", 4}, {1, 0, 3, 3, 1, 1, "W", 6}});
    EXPECT_EQ(a->BoundsRect(), Rect(5, 7, 75, 77));
    EXPECT_EQ(a->FrameIndex(), 0);
    EXPECT_EQ(a->AnimationTimer().Interval(), 40u);
    EXPECT_EQ(events, std::vector<std::string>{"change"});
    EXPECT_EQ(a->Image()->FrameCount(), 2);
}

TEST_F(AnimatorTest, AutoSizeOffKeepsTheSizeAndThePictureSitsTopLeft) {
    auto* a = AddAnimator();
    a->SetAutoSize(false);
    a->SetBounds(0, 0, 4, 3);
    Show(*a, 2, 2, {{1, 0, 0, 0, 2, 2, "RGBY"}});
    EXPECT_EQ(a->BoundsRect(), Rect(0, 0, 4, 3));
    EXPECT_EQ(ScreenText(Rect(0, 0, 4, 3)), "RGWW|BYWW|WWWW");
    // Switching it on applies the size at once.
    a->SetAutoSize(true);
    EXPECT_EQ(a->BoundsRect(), Rect(0, 0, 2, 2));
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
    const std::vector<FramePlan> square = {{1, 0, 0, 0, 6, 6, "RRRRRRRRRRRRRRGGRRRRGGRRRRRRRRRRRRRR"}};
    const PlacementCase cases[] = {
        {"CentredLargerPictureIsCutEquallyTruncatingTowardZero", true, false, Rect(10, 10, 13, 13), square, 6, 6,
         Rect(10, 10, 13, 13), "RRR|RGG|RGG"},
        {"CentredSmallerPictureHasTheBackgroundAround", true, false, Rect(10, 10, 18, 18), square, 6, 6,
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
        {"StretchShrinks", false, true, Rect(10, 10, 13, 13), square, 6, 6, Rect(10, 10, 13, 13), "RRR|RGR|RRR"},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto* a = AddAnimator();
        a->SetAutoSize(false);
        a->SetBounds(c.Bounds.Left, c.Bounds.Top, c.Bounds.Right - c.Bounds.Left, c.Bounds.Bottom - c.Bounds.Top);
        a->SetCenter(c.Center);
        a->SetStretch(c.Stretch);
        Show(*a, c.SW, c.SH, c.Frames);
        EXPECT_EQ(ScreenText(c.Probe), c.Expected);
        delete a;
    }
}

// 70 x 70 in 61 x 61: -9 div 2 is -4, so picture pixel (4, 4) lands on the control's (0, 0).
TEST_F(AnimatorTest, CenteredSeventyInSixtyOneStartsAtMinusFour) {
    auto* a = AddAnimator(20, 20);
    a->SetAutoSize(false);
    a->SetBounds(20, 20, 61, 61);
    a->SetCenter(true);
    Show(*a, 70, 70, {{1, 0, 4, 4, 1, 1, "R"}, {1, 0, 3, 3, 1, 1, "G"}});
    EXPECT_EQ(ScreenText(Rect(20, 20, 21, 21)), "R");
}

TEST_F(AnimatorTest, TransparencyLetsWhatLiesBeneathShow) {
    new TColorBox(form, Rect(0, 0, 3, 1), clBlue);
    auto* a = AddAnimator();
    // Frame 0: magenta is transparent; frame 1 covers only the first pixel.
    Show(*a, 3, 1, {{1, 'M', 0, 0, 2, 1, "MR"}, {1, 0, 0, 0, 1, 1, "G"}});
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "BRB");
    a->SetTransparent(false);
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "MRM");
    a->SetTransparent(true);
    a->SetFrameIndex(1);
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "GRB");
}

// Without any transparent colour nothing beneath is copied: the fill (the
// parent's colour) shows beside the picture, and the picture covers the rest.
TEST_F(AnimatorTest, ImageWithoutTransparencyCoversAndCopiesNothingBeneath) {
    new TColorBox(form, Rect(0, 0, 3, 1), clBlue);
    auto* a = AddAnimator();
    a->SetAutoSize(false);
    a->SetBounds(0, 0, 3, 1);
    Show(*a, 2, 1, {{1, 0, 0, 0, 2, 1, "RR"}});
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "RRW");
    // An empty image shows what lies beneath.
    a->SetImage(nullptr);
    EXPECT_EQ(a->FrameIndex(), -1);
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "BBB");
}

TEST_F(AnimatorTest, EmptyImageKeepsTheIntervalAndReportsTheChange) {
    auto* a = AddAnimator();
    Show(*a, 2, 1, {{1, 0, 0, 0, 1, 1, "R", 7}, {1, 0, 0, 0, 1, 1, "G"}});
    events.clear();
    a->SetImage(nullptr);
    EXPECT_EQ(a->FrameIndex(), -1);
    EXPECT_EQ(a->AnimationTimer().Interval(), 70u);
    EXPECT_EQ(events, std::vector<std::string>{"change"});
}

TEST_F(AnimatorTest, SettingAPropertyToItsValueDoesNothing) {
    auto* a = AddAnimator();
    Show(*a, 2, 1, {{1, 'M', 0, 0, 1, 1, "R"}, {1, 0, 0, 0, 1, 1, "G"}});
    ws.ProcessMessages();
    events.clear();
    ws.ClearInvalidatedRects(form->Handle());
    const int paints = ws.PaintCount(form->Handle());
    a->SetAnimate(false);
    a->SetAutoSize(true);
    a->SetCenter(false);
    a->SetStretch(false);
    a->SetTransparent(true);
    a->SetFrameIndex(0);
    a->SetLoop(true);
    ws.ProcessMessages();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(ws.InvalidatedRects(form->Handle()).empty());
    EXPECT_EQ(ws.PaintCount(form->Handle()), paints);
    // A new value is painted in the next cycle.
    a->SetCenter(true);
    EXPECT_FALSE(ws.InvalidatedRects(form->Handle()).empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(AnimatorTest, FailingAssignLeavesEverythingAsItWas) {
    auto* a = AddAnimator(3, 4);
    Show(*a, 2, 1, {{1, 0, 0, 0, 1, 1, "R"}, {1, 0, 1, 0, 1, 1, "G"}});
    a->SetFrameIndex(1);
    events.clear();
    TStranger stranger;
    EXPECT_THROW(a->SetImage(&stranger), EConvertError);
    EXPECT_EQ(a->BoundsRect(), Rect(3, 4, 5, 5));
    EXPECT_EQ(a->FrameIndex(), 1);
    EXPECT_EQ(a->Image()->FrameCount(), 2);
    EXPECT_TRUE(events.empty());
}

// The control keeps its own image object and its kept picture never
// outlives an image change, even to a picture of the same shape.
TEST_F(AnimatorTest, NewImageOfTheSameShapeIsShown) {
    auto* a = AddAnimator();
    TGIFImage* own = a->Image();
    Show(*a, 2, 1, {{1, 0, 0, 0, 2, 1, "RR"}, {1, 0, 0, 0, 1, 1, "G"}});
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    Show(*a, 2, 1, {{1, 0, 0, 0, 2, 1, "BB"}, {1, 0, 0, 0, 1, 1, "G"}});
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "BB");
    EXPECT_EQ(a->Image(), own);
}

TEST_F(AnimatorTest, ControlWithoutAreaDrawsNothingAndNeverFails) {
    auto* a = AddAnimator();
    a->SetAutoSize(false);
    Show(*a, 2, 1, {{1, 0, 0, 0, 2, 1, "RR"}});
    TBitmap target(4, 4);
    const auto before = animtest::Pixels(target);
    for (TPoint size : {TPoint{0, 5}, TPoint{5, 0}, TPoint{-3, -3}}) {
        a->SetBounds(0, 0, size.X, size.Y);
        EXPECT_NO_THROW(a->PaintControl(target, {0, 0}, Rect(0, 0, 4, 4)));
        EXPECT_NO_THROW(a->Repaint());
        ws.ProcessMessages();
    }
    EXPECT_EQ(animtest::Pixels(target), before);
    EXPECT_TRUE(reports.empty());
}

// A frame that cannot be decoded: one report, and what was shown stays shown
// without raising again until the frame index (or the image) changes; a new
// size or display setting draws the frame shown before again.
TEST_F(AnimatorTest, FailingFrameIsReportedOnce) {
    auto gif = gifbuilder::GifBuilder()
                   .Screen(2, 1)
                   .GlobalTable(animtest::Palette())
                   .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {1, 1}))
                   .Image(gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0}))
                   .Trailer()
                   .Build();
    auto* a = AddAnimator();
    auto source = animtest::LoadGif(gif);
    a->SetImage(source.get());
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    a->SetFrameIndex(1);
    ws.ProcessMessages();
    ASSERT_EQ(reports.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        a->Invalidate();
        ws.ProcessMessages();
        EXPECT_NO_THROW(a->Repaint());
    }
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    for (auto change :
         std::vector<std::function<void()>>{[&] { a->SetTransparent(false); }, [&] { a->SetStretch(true); },
                                            [&] { a->SetBounds(0, 0, 4, 1); }, [&] { a->SetAutoSize(false); }}) {
        change();
        ws.ProcessMessages();
        EXPECT_NO_THROW(a->Repaint());
    }
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(ScreenText(Rect(0, 0, 4, 1)), "RRRR");
    a->SetFrameIndex(0);
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    EXPECT_EQ(reports.size(), 1u);
    // Trying the frame again is a new failure, reported once more.
    a->SetFrameIndex(1);
    EXPECT_THROW(a->Repaint(), Exception);
    EXPECT_NO_THROW(a->Repaint());
    ws.ProcessMessages();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(ScreenText(Rect(0, 0, 4, 1)), "RRRR");
}

// A control too large for its off-screen picture fails like a bad frame:
// once, and a new size brings the picture back.
// A control far larger than the window draws only the part the window shows,
// so its size costs nothing and fails nothing.
TEST_F(AnimatorTest, OversizeControlPaintsWhatTheWindowShows) {
    auto* a = AddAnimator();
    a->SetAutoSize(false);
    Show(*a, 2, 1, {{1, 0, 0, 0, 2, 1, "RG"}});
    a->SetBounds(0, 0, 40000, 40000);
    ws.ProcessMessages();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "RGW");
    a->SetStretch(true);
    // Each screen pixel is 20000 control pixels wide: the window shows the first.
    EXPECT_EQ(ScreenText(Rect(0, 0, 3, 1)), "RRR");
    EXPECT_TRUE(reports.empty());
}

// A load whose first frame cannot be decoded fails and leaves the next frame
// current, undecoded; the palette change of the load before is still
// unreported (no form), so the destructor's repaint request asks the
// palette, which decodes that frame and fails. Destruction must not raise.
TEST_F(AnimatorTest, DestructionAfterAFailedLoadDoesNotRaise) {
    auto* a = new TGIFAnimator(nullptr);
    a->OnStop = [this](TObject*) { events.push_back("stop"); };
    animtest::LoadInto(*a->Image(), animtest::BuildGif(2, 1, {{1, 0, 0, 0, 2, 1, "RG"}}));
    a->SetAnimate(true);
    const auto damaged = gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0});
    auto gif = gifbuilder::GifBuilder().Screen(2, 1).GlobalTable(animtest::Palette()).Image(damaged).Image(damaged);
    EXPECT_THROW(animtest::LoadInto(*a->Image(), gif.Trailer().Build()), Exception);
    ASSERT_TRUE(a->Image()->GetPaletteModified());
    delete a;
    EXPECT_TRUE(events.empty());
}

// A load into the control's own image changes the palette: the form is
// asked (later, not while drawing) to realise palettes again, once.
TEST_F(AnimatorTest, PaletteChangeIsReportedToAnActiveForm) {
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        auto* a = AddAnimator();
        a->SetVisible(visible);
        ws.ProcessMessages();
        const std::size_t before = ws.PendingTasks();
        animtest::LoadInto(*a->Image(), animtest::BuildGif(2, 1, {{1, 0, 0, 0, 2, 1, "RG"}}));
        EXPECT_EQ(a->Image()->GetPaletteModified(), !visible);
        EXPECT_EQ(ws.PendingTasks(), before + (visible ? 1 : 0));
        ws.ProcessMessages();
        EXPECT_NE(a->GetPalette(), 0u);
        delete a;
    }
}

} // namespace
} // namespace kelmora
