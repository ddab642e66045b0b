// Playback timing: the speed, browsers' minimum delay and the file's loop
// count, as the viewer's animator plays them (headless, ticks run by hand).
#include <gtest/gtest.h>

#include "GifBuilder.h"
#include "ViewerFixture.h"
#include "platform/core/Exceptions.h"
#include "viewer/Program.h"

namespace kelmora {
namespace {

using namespace gifbuilder;

TEST(PlaybackTimingTest, SpeedsAndBrowserDelaysMakeTheIntervals) {
    struct Case {
        int Step;
        bool Browser;
        std::uint32_t Delay, Played;
    };
    const Case cases[] = {
        {0, false, 100, 100},  {1, false, 100, 50}, {3, false, 100, 12}, {-1, false, 100, 200},
        {-3, false, 100, 800}, {3, false, 5, 1},    {0, false, 0, 1},    {0, true, 0, 100},
        {0, true, 19, 100},    {0, true, 20, 20},   {1, true, 10, 50},   {-3, false, 655350, 5242800},
    };
    for (const Case& c : cases) {
        TPlaybackTiming t;
        t.SetSpeedStep(c.Step);
        t.SetBrowserDelays(c.Browser);
        EXPECT_EQ(t.PlayedDelay(c.Delay), c.Played) << c.Step << " " << c.Browser << " " << c.Delay;
    }
    TPlaybackTiming t;
    std::vector<std::string> texts;
    while (t.SpeedUp()) texts.push_back(t.SpeedText());
    EXPECT_EQ(texts, (std::vector<std::string>{"x2", "x4", "x8"}));
    texts.clear();
    while (t.SlowDown()) texts.push_back(t.SpeedText());
    EXPECT_EQ(texts, (std::vector<std::string>{"x4", "x2", "x1", "x1/2", "x1/4", "x1/8"}));
    t.SetSpeedStep(9);
    EXPECT_EQ(t.SpeedText(), "x8");
}

TEST(PlaybackTimingTest, SpeedOnTheCommandLine) {
    EXPECT_EQ(ParseViewerOptions({"--speed", "1/4"}).SpeedStep, -2);
    EXPECT_EQ(ParseViewerOptions({"--speed", "0.5"}).SpeedStep, -1);
    EXPECT_EQ(ParseViewerOptions({"--speed", "8"}).SpeedStep, 3);
    const TViewerOptions o = ParseViewerOptions({"--browser-delays", "--loop-count", "a.gif"});
    EXPECT_TRUE(o.BrowserDelays);
    EXPECT_TRUE(o.HonourLoopCount);
    EXPECT_FALSE(ParseViewerOptions({}).BrowserDelays);
    EXPECT_FALSE(ParseViewerOptions({}).HonourLoopCount);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--speed", "3"},
                                                                                     {"--speed", "16"},
                                                                                     {"--speed", "1/16"},
                                                                                     {"--speed", ""},
                                                                                     {"--speed"},
                                                                                     {"--speed", "2", "--speed", "2"}})
        EXPECT_THROW(ParseViewerOptions(bad), EConvertError) << bad.back();
}

class LoopCountTest : public viewertest::MainWindowFixture {
protected:
    LoopCountTest() : MainWindowFixture("kelmora-timing") {}

    // Three frames; loop: the NETSCAPE2.0 count, or none.
    std::string Gif(std::optional<std::uint16_t> loop) {
        GifBuilder b;
        b.Screen(2, 1).GlobalTable({{0, 0, 0}, {255, 0, 0}});
        if (loop) b.Loop(*loop);
        for (int i = 0; i < 3; ++i) b.GraphicControl(0, 5, 0).Image(FrameRecipe::Pixels(2, 1, {1, 0}));
        return WriteScratchFile(dir, "loop.gif", b.Trailer().Build());
    }
    // Ticks until playback stops (at most limit); the frames shown.
    int TicksUntilStopped(int limit = 100) {
        int ticks = 0;
        while (animator->Animate() && ticks < limit) {
            animator->StepFrame(animator);
            ++ticks;
        }
        return ticks;
    }
};

TEST_F(LoopCountTest, HonouredTheFileStopsOnItsLastFrameOnceItIsPlayedOut) {
    struct Case {
        std::optional<std::uint16_t> Loop;
        int Ticks; // 100: never stops
    };
    // Three frames: a play is 2 ticks to the last frame, each repeat 3 more,
    // and the tick at the end of the last frame stops.
    const Case cases[] = {{std::nullopt, 3}, {1, 6}, {2, 9}, {0, 100}};
    for (const Case& c : cases) {
        form->Timing.SetHonourLoopCount(true);
        form->LoadFile(Gif(c.Loop));
        form->btn_StartStopClick(form->btn_StartStop);
        EXPECT_EQ(TicksUntilStopped(), c.Ticks);
        if (c.Ticks < 100) {
            EXPECT_EQ(animator->FrameIndex(), 2);
            EXPECT_NE(form->StatusLine->Text().find("3 / 3"), std::string::npos);
            EXPECT_NE(form->StatusLine->Text().find("stopped"), std::string::npos);
            // Start again, on the last frame: the count is played again from the first.
            form->btn_StartStopClick(form->btn_StartStop);
            EXPECT_EQ(TicksUntilStopped(), c.Ticks + 1);
        }
        animator->SetAnimate(false);
    }
    // Off (the default): the same file loops for ever.
    form->Timing.SetHonourLoopCount(false);
    form->LoadFile(Gif(std::nullopt));
    form->btn_StartStopClick(form->btn_StartStop);
    EXPECT_EQ(TicksUntilStopped(), 100);
    EXPECT_TRUE(animator->Animate());
}

} // namespace
} // namespace kelmora
