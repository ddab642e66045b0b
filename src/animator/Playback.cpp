// Animation playback: timer ticks advance the frame and set the next interval.
#include <algorithm>
#include <exception>

#include "animator/GIFAnimator.h"
#include "platform/windowing/Forms.h"

namespace kelmora {

namespace {
// A frame delay of 0 still shows the frame for this long.
constexpr std::uint32_t MinFrameInterval = 1;
} // namespace

std::uint32_t TGIFAnimator::CurrentFrameDelay() const {
    const int count = FImage->FrameCount();
    if (FFrameIndex < 0 || FFrameIndex >= count || count < 2) return 0;
    const std::uint32_t delay = FImage->FrameAt(FFrameIndex)->DelayTime();
    // The floor applies after OnPlayDelay, so a handler that scales a delay of 10 down to 0 still
    // gives 1.
    return std::max(OnPlayDelay ? OnPlayDelay(delay) : delay, MinFrameInterval);
}

void TGIFAnimator::TimingChanged() {
    if (FFrameIndex >= 0 && FFrameIndex < FImage->FrameCount()) SetTimerInterval();
}

void TGIFAnimator::SetTimerInterval() { FAnimationTimer->SetInterval(CurrentFrameDelay()); }

void TGIFAnimator::SetAnimate(bool value) {
    if (value == FAnimate) return;
    if (value) {
        ++FRun;
        FAnimationTimer->SetOnTimer([this](TObject* Sender) { StepFrame(Sender); });
        FAnimationTimer->SetEnabled(true);
        // Read back from the timer, so FAnimate reflects what the timer accepted rather than what
        // was asked.
        FAnimate = FAnimationTimer->Enabled();
        NotifyStart();
    } else {
        StopPlayback();
        RefreshPicture();
    }
}

void TGIFAnimator::StopPlayback() {
    FAnimationTimer->SetEnabled(false);
    FAnimationTimer->SetOnTimer(nullptr);
    // Cleared before OnStop runs, so a handler sees the run as ended and can start a new one.
    FAnimate = false;
    NotifyStop();
}

void TGIFAnimator::SetFrameIndex(int value) {
    if (value == FFrameIndex || value >= FImage->FrameCount() || value < 0) return;
    FFrameIndex = value;
    if (FFrameIndex >= 0 && FImage->FrameCount() > 0) SetTimerInterval();
    PictureChanged();
    NotifyFrameChanged();
    RefreshPicture();
}

void TGIFAnimator::StepFrame(TObject*) {
    if (!Visible()) return;
    const int count = FImage->FrameCount();
    if (count <= 1) return;
    // OnWrap is asked only on the last frame; a refusal leaves FFrameIndex alone, so that frame
    // stays shown.
    if (FFrameIndex == count - 1 && OnWrap && !OnWrap()) {
        SetAnimate(false);
        return;
    }
    // With 3 frames the index runs 0, 1, 2, 0.
    FFrameIndex = FFrameIndex < count - 1 ? FFrameIndex + 1 : 0;
    PictureChanged();

    std::exception_ptr failure;
    try {
        NotifyFrameChanged();
        RepaintChange();
    } catch (...) {
        // Held back so that the interval is set and the run ended before the caller sees it.
        failure = std::current_exception();
    }
    // The paint may have been reported by the platform instead of raising here.
    const bool failed = failure || FPictureFailed;
    // Checked again because an OnFrameChanged handler may have changed the image or the frame.
    if (FFrameIndex >= 0 && FFrameIndex < FImage->FrameCount()) SetTimerInterval();
    // A failed paint may also have posted a stop; after this one it finds FAnimate false, or a
    // newer run, and does nothing.
    if (failed) {
        // One report: the run ends instead of failing again on every tick.
        SetAnimate(false);
        if (failure) std::rethrow_exception(failure);
        return;
    }
    // Without Loop the run ends after wrapping, with frame 0 already shown, even when OnWrap
    // allowed the wrap.
    if (!FLoop && FFrameIndex == 0) {
        SetAnimate(false);
        if (ComponentState().Contains(csDesigning))
            if (TForm* form = GetParentForm(); form != nullptr && form->Designer() != nullptr)
                form->Designer()->Modified();
    }
}

} // namespace kelmora
