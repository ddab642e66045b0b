// Playback with the real threaded timer: ticks run on the UI thread one at a
// time, a run without Loop ends by itself, a failing frame is reported once,
// and a playing control can be destroyed at any moment.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "AnimatorFixture.h"

namespace kelmora {
namespace {

using animtest::AnimatorTest;
using animtest::FramePlan;
using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// Delay 0: the minimum interval of 1 ms.
class RealTimerTest : public AnimatorTest {};

const std::vector<FramePlan> FastFrames = {{1, 0, 0, 0, 2, 1, "RR"}, {1, 0, 0, 0, 1, 1, "G"}, {1, 0, 1, 0, 1, 1, "B"}};

TEST_F(RealTimerTest, TicksRunOnTheUIThreadOneAtATime) {
    auto* a = AddAnimator();
    Show(*a, 2, 1, FastFrames);
    const std::thread::id ui = std::this_thread::get_id();
    int ticks = 0;
    bool inTick = false;
    bool overlapped = false, offThread = false;
    a->OnFrameChanged = [&](TObject*) {
        if (inTick) overlapped = true;
        if (std::this_thread::get_id() != ui) offThread = true;
        inTick = true;
        std::this_thread::sleep_for(1ms); // longer than the interval
        inTick = false;
        ++ticks;
    };
    a->SetAnimate(true);
    EXPECT_TRUE(ws.RunUntil([&] { return ticks >= 20; }, 20s));
    a->SetAnimate(false);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offThread);
    EXPECT_TRUE(reports.empty());
}

TEST_F(RealTimerTest, RunWithoutLoopStopsByItselfOnTheFirstFrame) {
    auto* a = AddAnimator();
    Show(*a, 2, 1, FastFrames);
    a->SetLoop(false);
    events.clear();
    a->SetAnimate(true);
    EXPECT_TRUE(ws.RunUntil([&] { return !a->Animate(); }, 20s));
    ws.RunUntil([] { return false; }, 20ms);
    EXPECT_EQ(events, (Events{"start", "frame1", "frame2", "frame0", "stop"}));
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
}

TEST_F(RealTimerTest, FailingFrameDuringPlaybackIsReportedOnce) {
    auto gif = gifbuilder::GifBuilder()
                   .Screen(2, 1)
                   .GlobalTable(animtest::Palette())
                   .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {1, 1}))
                   .Image(gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0}))
                   .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {2, 2}))
                   .Trailer()
                   .Build();
    auto* a = AddAnimator();
    auto source = animtest::LoadGif(gif);
    a->SetImage(source.get());
    a->SetAnimate(true);
    EXPECT_TRUE(ws.RunUntil([&] { return !a->Animate(); }, 20s));
    ws.RunUntil([] { return false; }, 30ms);
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(a->FrameIndex(), 1);
}

// A thousand playing controls destroyed at random moments: between ticks,
// while a hand-over waits in the queue, from a task of the loop.
TEST_F(RealTimerTest, DestroyingAPlayingControlNeverHangs) {
    auto source = animtest::LoadGif(animtest::BuildGif(2, 1, FastFrames));
    std::mt19937 rng(42);
    int destroyed = 0;
    for (int i = 0; i < 1000; ++i) {
        auto* a = new TGIFAnimator(form);
        a->SetParent(form);
        a->SetImage(source.get());
        a->SetAnimate(true);
        if (rng() % 4 == 0)
            ws.ProcessMessages();
        else
            ws.RunUntil([] { return false; }, std::chrono::milliseconds(rng() % 3));
        if (rng() % 2 == 0) {
            delete a;
            ++destroyed;
        } else {
            ws.Post([a, &destroyed] {
                delete a;
                ++destroyed;
            });
            ws.RunUntil([&] { return destroyed == i + 1; }, 20s);
        }
        ASSERT_EQ(destroyed, i + 1);
    }
    ws.RunUntil([] { return false; }, 10ms);
    EXPECT_EQ(form->ComponentCount(), 0);
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace kelmora
