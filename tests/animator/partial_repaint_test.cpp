// Ticks repaint only what the new frame changed: after every tick the window
// shows exactly what a full repaint shows, over every disposal method,
// transparent and opaque, plain, centred and stretched.
#include <gtest/gtest.h>

#include "AnimatorFixture.h"

namespace kelmora {
namespace {

using animtest::AnimatorTest;
using animtest::FramePlan;
using animtest::TColorBox;

// W x H letters cycling through Colors, every Hole-th one (from Skew) the
// transparent 'K' when Hole > 0.
std::string Pattern(int W, int H, const std::string& Colors, int Hole, int Skew) {
    std::string Out;
    for (int I = 0; I < W * H; ++I)
        Out += Hole > 0 && (I + Skew) % Hole == 0 ? 'K' : Colors[std::size_t(I) % Colors.size()];
    return Out;
}

// An 8 x 6 animation with every disposal method: a full-screen frame, small
// frames restored to background and to previous, one left in place, a
// full-screen frame restored to background, and the undefined value 4.
std::vector<FramePlan> EveryDisposal(bool Transparent) {
    const char T = Transparent ? 'K' : 0;
    const int Hole = Transparent ? 3 : 0;
    return {
        {1, T, 0, 0, 8, 6, Pattern(8, 6, "RGBW", Hole, 0)}, {2, T, 1, 1, 3, 2, Pattern(3, 2, "YM", Hole, 1)},
        {3, T, 4, 2, 3, 3, Pattern(3, 3, "BG", Hole, 2)},   {0, T, 2, 3, 4, 2, Pattern(4, 2, "MR", Hole, 0)},
        {2, T, 0, 0, 8, 6, Pattern(8, 6, "GY", Hole, 1)},   {3, T, 5, 4, 3, 2, Pattern(3, 2, "WB", Hole, 2)},
        {4, T, 6, 0, 2, 2, Pattern(2, 2, "RM", Hole, 0)},   {1, T, 3, 1, 2, 4, Pattern(2, 4, "YB", Hole, 1)},
    };
}

class PartialRepaintTest : public AnimatorTest {
protected:
    std::vector<std::uint32_t> Shown() { return animtest::Pixels(ws.Screen(form->Handle())); }
};

TEST_F(PartialRepaintTest, EveryTickShowsWhatAFullRepaintShows) {
    struct Case {
        const char* Name;
        bool Transparent;
        bool Center;
        bool Stretch;
        TRect Bounds;
    };
    const std::vector<Case> Cases = {
        {"plain", false, false, false, Rect(3, 2, 11, 8)},
        {"plain, transparent", true, false, false, Rect(3, 2, 14, 11)},
        {"centred, transparent", true, true, false, Rect(2, 1, 15, 10)},
        {"centred in a smaller control", false, true, false, Rect(2, 1, 7, 5)},
        {"stretched up", false, false, true, Rect(1, 3, 22, 20)},
        {"stretched up, transparent", true, false, true, Rect(1, 3, 22, 20)},
        {"stretched down, transparent", true, false, true, Rect(4, 4, 9, 8)},
        // Most of the control lies outside the window.
        {"stretched past the window", true, false, true, Rect(90, 100, 190, 170)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Something other than the form's colour lies beneath the animator.
        auto* Box = new TColorBox(form, Rect(0, 0, 30, 30), TColor(0x808000));
        auto* A = AddAnimator();
        A->SetAutoSize(false);
        A->SetBounds(C.Bounds.Left, C.Bounds.Top, C.Bounds.Right - C.Bounds.Left, C.Bounds.Bottom - C.Bounds.Top);
        A->SetCenter(C.Center);
        A->SetStretch(C.Stretch);
        Show(*A, 8, 6, EveryDisposal(C.Transparent));
        ws.ProcessMessages();
        A->SetAnimate(true);
        // Twice round, so the wrap to frame 0 is stepped too.
        for (int I = 0; I < 16; ++I) {
            A->StepFrame(&A->AnimationTimer());
            ASSERT_FALSE(ws.PendingPaint(form->Handle()));
            const auto AfterTick = Shown();
            form->Repaint();
            ASSERT_EQ(AfterTick, Shown()) << "frame " << A->FrameIndex();
        }
        A->SetAnimate(false);
        delete A;
        delete Box;
        ws.ProcessMessages();
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(PartialRepaintTest, ATickRepaintsTheNewFrameAndTheAreaItsPredecessorRestored) {
    auto* A = AddAnimator(10, 20);
    Show(*A, 8, 6, EveryDisposal(false));
    ws.ProcessMessages();
    A->SetAnimate(true);
    const TWindowHandle W = form->Handle();
    // Frame 1 after the kept full-screen frame 0: only its own rectangle.
    A->StepFrame(&A->AnimationTimer());
    EXPECT_EQ(ws.LastPaintedRect(W), Rect(11, 21, 14, 23));
    // Frame 2 after frame 1 went back to background: both rectangles.
    A->StepFrame(&A->AnimationTimer());
    EXPECT_EQ(ws.LastPaintedRect(W), Rect(11, 21, 17, 25));
    // Frame 3 after frame 2 was taken back to what lay under it.
    A->StepFrame(&A->AnimationTimer());
    EXPECT_EQ(ws.LastPaintedRect(W), Rect(12, 22, 17, 25));
    // Stretched to twice the size, the areas double (less the rounding margin).
    A->SetAutoSize(false);
    A->SetBounds(10, 20, 16, 12);
    A->SetStretch(true);
    ws.ProcessMessages();
    A->StepFrame(&A->AnimationTimer()); // frame 4, full screen
    A->StepFrame(&A->AnimationTimer()); // frame 5 after a full-screen restore
    EXPECT_EQ(ws.LastPaintedRect(W), Rect(10, 20, 26, 32));
    A->StepFrame(&A->AnimationTimer()); // frame 6 after frame 5's restore
    // Screen columns 5 to 7 are control columns 10 to 15, one more to the left.
    EXPECT_EQ(ws.LastPaintedRect(W), Rect(10 + 9, 20, 26, 32));
    // A stopped animation asks for no paint at all.
    A->SetAnimate(false);
    ws.ProcessMessages();
    const int Paints = ws.PaintCount(W);
    for (int I = 0; I < 3; ++I) ws.ProcessMessages();
    EXPECT_EQ(ws.PaintCount(W), Paints);
    EXPECT_FALSE(A->AnimationTimer().OnTimer());
}

// A picture far larger than the window is decoded once, at its load, and
// each paint draws the part the window shows.
TEST_F(PartialRepaintTest, ALargePictureIsDecodedOnceAndShownWhereTheWindowReaches) {
    int Decodes = 0;
    auto Count = [&Decodes](TObject*, TProgressStage Stage, std::uint8_t, bool, const TRect&, const std::string&) {
        if (Stage == TProgressStage::psStarting) ++Decodes;
    };
    TGIFImage Source;
    Source.OnProgress = Count;
    const std::string Pixels = Pattern(600, 400, "RGBWYM", 0, 0);
    animtest::LoadInto(Source, animtest::BuildGif(600, 400, {{1, 0, 0, 0, 600, 400, Pixels}}));
    auto* A = AddAnimator(7, 5);
    A->Image()->OnProgress = Count;
    A->SetImage(&Source);
    ASSERT_EQ(A->Width(), 600);
    A->SetAnimate(true);
    for (int I = 0; I < 3; ++I) form->Repaint();
    A->SetStretch(true);
    A->SetStretch(false);
    EXPECT_EQ(Decodes, 1);
    // The window's last pixel shows picture pixel (112, 114).
    const std::string Corner = ScreenText(Rect(119, 119, 120, 120));
    EXPECT_EQ(Corner, std::string(1, Pixels[114 * 600 + 112]));
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace kelmora
