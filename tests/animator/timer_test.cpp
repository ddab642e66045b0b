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
    auto* A = AddAnimator();
    Show(*A, 2, 1, FastFrames);
    const std::thread::id UI = std::this_thread::get_id();
    int Ticks = 0;
    bool InTick = false;
    bool Overlapped = false, OffThread = false;
    A->OnFrameChanged = [&](TObject*) {
        if (InTick) Overlapped = true;
        if (std::this_thread::get_id() != UI) OffThread = true;
        InTick = true;
        std::this_thread::sleep_for(1ms); // longer than the interval
        InTick = false;
        ++Ticks;
    };
    A->SetAnimate(true);
    EXPECT_TRUE(ws.RunUntil([&] { return Ticks >= 20; }, 20s));
    A->SetAnimate(false);
    EXPECT_FALSE(Overlapped);
    EXPECT_FALSE(OffThread);
    EXPECT_TRUE(reports.empty());
}

TEST_F(RealTimerTest, RunWithoutLoopStopsByItselfOnTheFirstFrame) {
    auto* A = AddAnimator();
    Show(*A, 2, 1, FastFrames);
    A->SetLoop(false);
    events.clear();
    A->SetAnimate(true);
    EXPECT_TRUE(ws.RunUntil([&] { return !A->Animate(); }, 20s));
    ws.RunUntil([] { return false; }, 20ms);
    EXPECT_EQ(events, (Events{"start", "frame1", "frame2", "frame0", "stop"}));
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "RR");
}

TEST_F(RealTimerTest, FailingFrameDuringPlaybackIsReportedOnce) {
    auto Gif = gifbuilder::GifBuilder()
                   .Screen(2, 1)
                   .GlobalTable(animtest::Palette())
                   .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {1, 1}))
                   .Image(gifbuilder::FrameRecipe::Raw(2, 1, {12, 1, 0, 0}))
                   .Image(gifbuilder::FrameRecipe::Pixels(2, 1, {2, 2}))
                   .Trailer()
                   .Build();
    auto* A = AddAnimator();
    auto Source = animtest::LoadGif(Gif);
    A->SetImage(Source.get());
    A->SetAnimate(true);
    EXPECT_TRUE(ws.RunUntil([&] { return !A->Animate(); }, 20s));
    ws.RunUntil([] { return false; }, 30ms);
    EXPECT_EQ(ScreenText(Rect(0, 0, 2, 1)), "WW");
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(A->FrameIndex(), 1);
}

// A thousand playing controls destroyed at random moments: between ticks,
// while a hand-over waits in the queue, from a task of the loop.
TEST_F(RealTimerTest, DestroyingAPlayingControlNeverHangs) {
    auto Source = animtest::LoadGif(animtest::BuildGif(2, 1, FastFrames));
    std::mt19937 Rng(42);
    int Destroyed = 0;
    for (int I = 0; I < 1000; ++I) {
        auto* A = new TGIFAnimator(form);
        A->SetParent(form);
        A->SetImage(Source.get());
        A->SetAnimate(true);
        if (Rng() % 4 == 0)
            ws.ProcessMessages();
        else
            ws.RunUntil([] { return false; }, std::chrono::milliseconds(Rng() % 3));
        if (Rng() % 2 == 0) {
            delete A;
            ++Destroyed;
        } else {
            ws.Post([A, &Destroyed] {
                delete A;
                ++Destroyed;
            });
            ws.RunUntil([&] { return Destroyed == I + 1; }, 20s);
        }
        ASSERT_EQ(Destroyed, I + 1);
    }
    ws.RunUntil([] { return false; }, 10ms);
    EXPECT_EQ(form->ComponentCount(), 0);
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace kelmora
