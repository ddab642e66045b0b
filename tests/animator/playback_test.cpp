// Playback driven by hand: the events and their order, the end of a run
// without Loop, the interval rules, the frame index setter, hiding, and a
// tick whose frame cannot be decoded.
#include <gtest/gtest.h>

#include "AnimatorFixture.h"

namespace kelmora {
namespace {

using animtest::AnimatorTest;
using animtest::FramePlan;
using Events = std::vector<std::string>;

// Three frames that paint the first pixel red, green, blue; delays 0, 5 and 12 hundredths.
const std::vector<FramePlan> ThreeFrames = {
    {1, 0, 0, 0, 2, 1, "RR", 0}, {1, 0, 0, 0, 1, 1, "G", 5}, {1, 0, 0, 0, 1, 1, "B", 12}};

class PlaybackTest : public AnimatorTest {
protected:
    PlaybackTest() {
        A = AddAnimator();
        Show(*A, 2, 1, ThreeFrames);
        ws.ProcessMessages();
        events.clear();
    }
    void Tick() { A->StepFrame(&A->AnimationTimer()); }
    TGIFAnimator* A = nullptr;
};

TEST_F(PlaybackTest, EventsInOrderAndEachTickPaintsAtOnce) {
    A->SetAnimate(true);
    EXPECT_TRUE(A->Animate());
    EXPECT_EQ(A->FrameIndex(), 0);
    const int paints = ws.PaintCount(form->Handle());
    Tick();
    EXPECT_EQ(ws.PaintCount(form->Handle()), paints + 1);
    EXPECT_EQ(animtest::ColorLetter(ws.ScreenPixel(form->Handle(), 0, 0)), 'G');
    Tick();
    EXPECT_EQ(animtest::ColorLetter(ws.ScreenPixel(form->Handle(), 0, 0)), 'B');
    A->SetAnimate(false);
    EXPECT_EQ(events, (Events{"start", "frame1", "frame2", "stop"}));
}

TEST_F(PlaybackTest, LoopWrapsToTheFirstFrame) {
    A->SetAnimate(true);
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_EQ(A->FrameIndex(), 1);
    EXPECT_TRUE(A->Animate());
    EXPECT_EQ(events, (Events{"start", "frame1", "frame2", "frame0", "frame1"}));
    EXPECT_EQ(animtest::ColorLetter(ws.ScreenPixel(form->Handle(), 0, 0)), 'G');
}

TEST_F(PlaybackTest, RunWithoutLoopEndsOnTheFirstFrame) {
    struct Case {
        int Start;
        Events Expected;
    };
    const Case cases[] = {
        {0, {"start", "frame1", "frame2", "frame0", "stop"}},
        {2, {"frame2", "start", "frame0", "stop"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Start);
        A->SetFrameIndex(0);
        events.clear();
        A->SetLoop(false);
        A->SetFrameIndex(c.Start);
        A->SetAnimate(true);
        for (int i = 0; i < 3 && A->Animate(); ++i) Tick();
        EXPECT_FALSE(A->Animate());
        EXPECT_EQ(A->FrameIndex(), 0);
        EXPECT_EQ(events, c.Expected);
        EXPECT_EQ(animtest::ColorLetter(ws.ScreenPixel(form->Handle(), 0, 0)), 'R');
    }
}

TEST_F(PlaybackTest, IntervalFollowsTheFrameShown) {
    EXPECT_EQ(A->AnimationTimer().Interval(), 1u); // delay 0: the minimum
    A->SetFrameIndex(1);
    EXPECT_EQ(A->AnimationTimer().Interval(), 50u);
    A->SetAnimate(true);
    Tick();
    EXPECT_EQ(A->AnimationTimer().Interval(), 120u);
    EXPECT_EQ(A->CurrentFrameDelay(), 120u);
    // One frame: no ticks at all, while Animate stays on.
    Show(*A, 2, 1, {{1, 0, 0, 0, 1, 1, "R", 30}});
    EXPECT_EQ(A->AnimationTimer().Interval(), 0u);
    EXPECT_TRUE(A->Animate());
    Tick();
    EXPECT_EQ(A->FrameIndex(), 0);
    // An empty image leaves the interval as it was; its frame index gives no delay.
    Show(*A, 2, 1, ThreeFrames);
    A->SetImage(nullptr);
    EXPECT_EQ(A->AnimationTimer().Interval(), 1u);
    EXPECT_EQ(A->CurrentFrameDelay(), 0u);
}

TEST_F(PlaybackTest, FrameIndexSetterRefusesOutOfRangeAndSameValues) {
    ws.ClearInvalidatedRects(form->Handle());
    for (int v : {0, 3, 5, -1}) A->SetFrameIndex(v);
    EXPECT_EQ(A->FrameIndex(), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(ws.InvalidatedRects(form->Handle()).empty());
    // Accepted while stopped: the event, a paint later, no playback.
    A->SetFrameIndex(2);
    EXPECT_EQ(events, Events{"frame2"});
    EXPECT_FALSE(A->Animate());
    EXPECT_TRUE(ws.PendingPaint(form->Handle()).has_value());
    EXPECT_EQ(animtest::ColorLetter(ws.ScreenPixel(form->Handle(), 0, 0)), 'R');
    ws.ProcessMessages();
    EXPECT_EQ(animtest::ColorLetter(ws.ScreenPixel(form->Handle(), 0, 0)), 'B');
    // With an empty image every value is refused.
    A->SetImage(nullptr);
    events.clear();
    A->SetFrameIndex(0);
    EXPECT_EQ(A->FrameIndex(), -1);
    EXPECT_TRUE(events.empty());
}

TEST_F(PlaybackTest, HidingFreezesTheFrame) {
    A->SetAnimate(true);
    Tick();
    A->SetVisible(false);
    Tick();
    Tick();
    EXPECT_EQ(A->FrameIndex(), 1);
    A->SetVisible(true);
    Tick();
    EXPECT_EQ(A->FrameIndex(), 2);
    EXPECT_EQ(events, (Events{"start", "frame1", "frame2"}));
}

TEST_F(PlaybackTest, StartingTwiceStartsOnce) {
    A->SetAnimate(true);
    A->SetAnimate(true);
    A->SetAnimate(false);
    A->SetAnimate(false);
    EXPECT_EQ(events, (Events{"start", "stop"}));
    EXPECT_FALSE(A->AnimationTimer().OnTimer());
}

// Display changes while playing repaint at once, not in the next cycle.
TEST_F(PlaybackTest, DisplayChangesWhilePlayingRepaintAtOnce) {
    A->SetAnimate(true);
    const int paints = ws.PaintCount(form->Handle());
    A->SetStretch(true);
    EXPECT_EQ(ws.PaintCount(form->Handle()), paints + 1);
    A->SetAnimate(false);
    A->SetCenter(true);
    EXPECT_EQ(ws.PaintCount(form->Handle()), paints + 1);
}

// Frame 0 decodes; frame 1's code stream (code size 12) cannot be decoded.
auto GoodThenDamaged(std::uint16_t delay0, std::uint16_t delay1) {
    return animtest::LoadGif(gifbuilder::GifBuilder()
                                 .Screen(2, 1)
                                 .GlobalTable(animtest::Palette())
                                 .GraphicControl(0x04, delay0, 0)
                                 .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {1, 1}))
                                 .GraphicControl(0x04, delay1, 0)
                                 .Image(gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0}))
                                 .Trailer()
                                 .Build());
}

TEST_F(PlaybackTest, TickOnAFrameThatCannotBeDecodedStopsPlayback) {
    auto source = GoodThenDamaged(3, 8);
    A->SetImage(source.get());
    ws.ProcessMessages();
    events.clear();
    A->SetAnimate(true);
    EXPECT_THROW(Tick(), Exception);
    EXPECT_FALSE(A->Animate());
    EXPECT_EQ(A->FrameIndex(), 1);
    EXPECT_EQ(A->AnimationTimer().Interval(), 80u);
    EXPECT_EQ(events, (Events{"start", "frame1", "stop"}));
    // The stop's own repaint shows the frame shown before, without raising again.
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(A->Repaint());
    EXPECT_TRUE(reports.empty());
}

// A paint cycle (not a tick) that fails while playing ends the run too, so
// ticks behind the error report do not fail again.
TEST_F(PlaybackTest, FailingPaintWhilePlayingStopsPlayback) {
    auto source = GoodThenDamaged(1000, 1000);
    A->SetImage(source.get());
    ws.ProcessMessages();
    A->SetAnimate(true);
    A->SetFrameIndex(1);
    events.clear();
    // OnStop comes after the failed paint, not inside it.
    bool stoppedWhileDrawing = true;
    A->OnStop = [&](TObject*) {
        events.push_back("stop");
        stoppedWhileDrawing = A->Drawing();
    };
    ws.ProcessMessages();                          // the paint fails and posts the stop
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR"); // frame 0 stays shown
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_FALSE(A->Animate());
    EXPECT_EQ(events, Events{"stop"});
    EXPECT_FALSE(stoppedWhileDrawing);
    ws.ProcessMessages();
    EXPECT_EQ(reports.size(), 1u);
}

} // namespace
} // namespace kelmora
