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

// w x h letters cycling through colors, every hole-th one (from skew) the
// transparent 'K' when hole > 0.
std::string Pattern(int w, int h, const std::string& colors, int hole, int skew) {
    std::string out;
    for (int i = 0; i < w * h; ++i)
        out += hole > 0 && (i + skew) % hole == 0 ? 'K' : colors[std::size_t(i) % colors.size()];
    return out;
}

// An 8 x 6 animation with every disposal method: a full-screen frame, small
// frames restored to background and to previous, one left in place, a
// full-screen frame restored to background, and the undefined value 4.
std::vector<FramePlan> EveryDisposal(bool transparent) {
    const char t = transparent ? 'K' : 0;
    const int hole = transparent ? 3 : 0;
    return {
        {1, t, 0, 0, 8, 6, Pattern(8, 6, "RGBW", hole, 0)}, {2, t, 1, 1, 3, 2, Pattern(3, 2, "YM", hole, 1)},
        {3, t, 4, 2, 3, 3, Pattern(3, 3, "BG", hole, 2)},   {0, t, 2, 3, 4, 2, Pattern(4, 2, "MR", hole, 0)},
        {2, t, 0, 0, 8, 6, Pattern(8, 6, "GY", hole, 1)},   {3, t, 5, 4, 3, 2, Pattern(3, 2, "WB", hole, 2)},
        {4, t, 6, 0, 2, 2, Pattern(2, 2, "RM", hole, 0)},   {1, t, 3, 1, 2, 4, Pattern(2, 4, "YB", hole, 1)},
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
    const std::vector<Case> cases = {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Something other than the form's colour lies beneath the animator.
        auto* box = new TColorBox(form, Rect(0, 0, 30, 30), TColor(0x808000));
        auto* a = AddAnimator();
        a->SetAutoSize(false);
        a->SetBounds(c.Bounds.Left, c.Bounds.Top, c.Bounds.Right - c.Bounds.Left, c.Bounds.Bottom - c.Bounds.Top);
        a->SetCenter(c.Center);
        a->SetStretch(c.Stretch);
        Show(*a, 8, 6, EveryDisposal(c.Transparent));
        ws.ProcessMessages();
        a->SetAnimate(true);
        // Twice round, so the wrap to frame 0 is stepped too.
        for (int i = 0; i < 16; ++i) {
            a->StepFrame(&a->AnimationTimer());
            ASSERT_FALSE(ws.PendingPaint(form->Handle()));
            const auto afterTick = Shown();
            form->Repaint();
            ASSERT_EQ(afterTick, Shown()) << "frame " << a->FrameIndex();
        }
        a->SetAnimate(false);
        delete a;
        delete box;
        ws.ProcessMessages();
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(PartialRepaintTest, ATickRepaintsTheNewFrameAndTheAreaItsPredecessorRestored) {
    auto* a = AddAnimator(10, 20);
    Show(*a, 8, 6, EveryDisposal(false));
    ws.ProcessMessages();
    a->SetAnimate(true);
    // The ticks are the test's own: with the timer's thread on, its 1 ms
    // (delay 0) tick would step a frame more at any ProcessMessages reached
    // late. Playing stays on.
    a->AnimationTimer().SetEnabled(false);
    ASSERT_TRUE(a->Animate());
    const TWindowHandle w = form->Handle();
    // Frame 1 after the kept full-screen frame 0: only its own rectangle.
    a->StepFrame(&a->AnimationTimer());
    EXPECT_EQ(ws.LastPaintedRect(w), Rect(11, 21, 14, 23));
    // Frame 2 after frame 1 went back to background: both rectangles.
    a->StepFrame(&a->AnimationTimer());
    EXPECT_EQ(ws.LastPaintedRect(w), Rect(11, 21, 17, 25));
    // Frame 3 after frame 2 was taken back to what lay under it.
    a->StepFrame(&a->AnimationTimer());
    EXPECT_EQ(ws.LastPaintedRect(w), Rect(12, 22, 17, 25));
    // Stretched to twice the size, the areas double (less the rounding margin).
    a->SetAutoSize(false);
    a->SetBounds(10, 20, 16, 12);
    a->SetStretch(true);
    ws.ProcessMessages();
    a->StepFrame(&a->AnimationTimer()); // frame 4, full screen
    a->StepFrame(&a->AnimationTimer()); // frame 5 after a full-screen restore
    EXPECT_EQ(ws.LastPaintedRect(w), Rect(10, 20, 26, 32));
    a->StepFrame(&a->AnimationTimer()); // frame 6 after frame 5's restore
    // Screen columns 5 to 7 are control columns 10 to 15, one more to the left.
    EXPECT_EQ(ws.LastPaintedRect(w), Rect(10 + 9, 20, 26, 32));
    // A stopped animation asks for no paint at all, even with its timer
    // running up to the stop.
    a->AnimationTimer().SetEnabled(true);
    a->SetAnimate(false);
    ws.ProcessMessages();
    const int paints = ws.PaintCount(w);
    for (int i = 0; i < 3; ++i) ws.ProcessMessages();
    EXPECT_EQ(ws.PaintCount(w), paints);
    EXPECT_FALSE(a->AnimationTimer().OnTimer());
}

// A picture far larger than the window is decoded once, at its load, and
// each paint draws the part the window shows.
TEST_F(PartialRepaintTest, ALargePictureIsDecodedOnceAndShownWhereTheWindowReaches) {
    int decodes = 0;
    auto count = [&decodes](TObject*, TProgressStage Stage, std::uint8_t, bool, const TRect&, const std::string&) {
        if (Stage == TProgressStage::psStarting) ++decodes;
    };
    TGIFImage source;
    source.OnProgress = count;
    const std::string pixels = Pattern(600, 400, "RGBWYM", 0, 0);
    animtest::LoadInto(source, animtest::BuildGif(600, 400, {{1, 0, 0, 0, 600, 400, pixels}}));
    auto* a = AddAnimator(7, 5);
    a->Image()->OnProgress = count;
    a->SetImage(&source);
    ASSERT_EQ(a->Width(), 600);
    a->SetAnimate(true);
    for (int i = 0; i < 3; ++i) form->Repaint();
    a->SetStretch(true);
    a->SetStretch(false);
    EXPECT_EQ(decodes, 1);
    // The window's last pixel shows picture pixel (112, 114).
    const std::string corner = ScreenText(Rect(119, 119, 120, 120));
    EXPECT_EQ(corner, std::string(1, pixels[114 * 600 + 112]));
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace kelmora
