#pragma once
// How fast the viewer plays: the speed (1/8 to 8 times, in halvings and
// doublings), browsers' minimum delay, and the file's loop count.
#include <cstdint>
#include <optional>
#include <string>

namespace kelmora {

class TPlaybackTiming {
public:
    // Speeds are 2^step, step -3 to 3.
    static constexpr int MinSpeedStep = -3, MaxSpeedStep = 3;
    // As browsers play: a delay under BrowserMinDelayMs becomes BrowserDelayMs.
    static constexpr std::uint32_t BrowserMinDelayMs = 20, BrowserDelayMs = 100;

    int SpeedStep() const { return FSpeedStep; }
    void SetSpeedStep(int step);
    // False at the end of the range.
    bool SpeedUp();
    bool SlowDown();
    // "x1", "x2", "x1/8".
    std::string SpeedText() const;

    bool BrowserDelays() const { return FBrowserDelays; }
    void SetBrowserDelays(bool value) { FBrowserDelays = value; }
    bool HonourLoopCount() const { return FHonourLoopCount; }
    void SetHonourLoopCount(bool value) { FHonourLoopCount = value; }

    // The interval a frame of this delay plays for, at least 1 ms.
    std::uint32_t PlayedDelay(std::uint32_t delayMs) const;

    // Playback (re)starts for an image of this loop count (none: played
    // once; 0: for ever; n: played n more times). Started on the last frame,
    // the wrap to the first is not counted: the image plays its count again.
    void Started(std::optional<std::uint16_t> loopCount, bool onLastFrame);
    // Playback is about to wrap to the first frame: false when the loop count
    // is honoured and used up, so playback stops on the last frame.
    bool AllowWrap();

private:
    int FSpeedStep = 0;
    bool FBrowserDelays = false;
    bool FHonourLoopCount = false;
    // Wraps left in this run; empty: for ever.
    std::optional<int> FWrapsLeft;
};

// "1/8" .. "8" (or 0.125 .. 8 as a decimal) as a speed step; raises
// EConvertError for anything else.
int ParseSpeed(const std::string& text);

} // namespace kelmora
