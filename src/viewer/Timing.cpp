/*
 * Keeps the speed as a power of two, turns a frame's delay into the interval it is played for, and
 * counts the wraps a loop count still permits. Started sets that count and AllowWrap uses it up;
 * before the first Started every wrap is allowed.
 */
#include "viewer/Timing.h"

#include <algorithm>

#include "platform/core/Exceptions.h"

namespace kelmora {

void TPlaybackTiming::SetSpeedStep(int step) { FSpeedStep = std::clamp(step, MinSpeedStep, MaxSpeedStep); }

bool TPlaybackTiming::SpeedUp() {
    if (FSpeedStep == MaxSpeedStep) return false;
    ++FSpeedStep;
    return true;
}

bool TPlaybackTiming::SlowDown() {
    if (FSpeedStep == MinSpeedStep) return false;
    --FSpeedStep;
    return true;
}

std::string TPlaybackTiming::SpeedText() const {
    if (FSpeedStep >= 0) return "x" + std::to_string(1 << FSpeedStep);
    return "x1/" + std::to_string(1 << -FSpeedStep);
}

std::uint32_t TPlaybackTiming::PlayedDelay(std::uint32_t delayMs) const {
    std::uint64_t d = delayMs;
    if (FBrowserDelays && d < BrowserMinDelayMs) d = BrowserDelayMs;
    // 64 bits hold the largest delay times 8. With browser delays at x2, 10 ms becomes 100 and
    // then 50; without them, 5 ms at x8 shifts to 0 and is raised to 1.
    d = FSpeedStep >= 0 ? d >> FSpeedStep : d << -FSpeedStep;
    return std::uint32_t(std::clamp<std::uint64_t>(d, 1, UINT32_MAX));
}

void TPlaybackTiming::Started(std::optional<std::uint16_t> loopCount, bool onLastFrame) {
    if (loopCount && *loopCount == 0)
        FWrapsLeft.reset();
    else
        FWrapsLeft = (loopCount ? int(*loopCount) : 0) + (onLastFrame ? 1 : 0);
}

bool TPlaybackTiming::AllowWrap() {
    // Wraps made while the count is not honoured are not deducted.
    if (!FHonourLoopCount || !FWrapsLeft) return true;
    if (*FWrapsLeft == 0) return false;
    --*FWrapsLeft;
    return true;
}

int ParseSpeed(const std::string& text) {
    static const struct {
        const char* Fraction;
        const char* Decimal;
        int Step;
    } Speeds[] = {{"1/8", "0.125", -3}, {"1/4", "0.25", -2}, {"1/2", "0.5", -1}, {"1", "1", 0},
                  {"2", "2", 1},        {"4", "4", 2},       {"8", "8", 3}};
    // The text must match exactly: "1.0" and "x2" are refused.
    for (const auto& s : Speeds)
        if (text == s.Fraction || text == s.Decimal) return s.Step;
    throw EConvertError("--speed takes 1/8, 1/4, 1/2, 1, 2, 4 or 8: " + text);
}

} // namespace kelmora
