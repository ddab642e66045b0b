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
    const int Count = FImage->FrameCount();
    if (FFrameIndex < 0 || FFrameIndex >= Count || Count < 2) return 0;
    return std::max(FImage->FrameAt(FFrameIndex)->DelayTime(), MinFrameInterval);
}

void TGIFAnimator::SetTimerInterval() { FAnimationTimer->SetInterval(CurrentFrameDelay()); }

void TGIFAnimator::SetAnimate(bool Value) {
    if (Value == FAnimate) return;
    if (Value) {
        ++FRun;
        FAnimationTimer->SetOnTimer([this](TObject* Sender) { StepFrame(Sender); });
        FAnimationTimer->SetEnabled(true);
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
    FAnimate = false;
    NotifyStop();
}

void TGIFAnimator::SetFrameIndex(int Value) {
    if (Value == FFrameIndex || Value >= FImage->FrameCount() || Value < 0) return;
    FFrameIndex = Value;
    if (FFrameIndex >= 0 && FImage->FrameCount() > 0) SetTimerInterval();
    PictureChanged();
    NotifyFrameChanged();
    RefreshPicture();
}

void TGIFAnimator::StepFrame(TObject*) {
    if (!Visible()) return;
    const int Count = FImage->FrameCount();
    if (Count <= 1) return;
    FFrameIndex = FFrameIndex < Count - 1 ? FFrameIndex + 1 : 0;
    PictureChanged();

    std::exception_ptr Failure;
    try {
        NotifyFrameChanged();
        RepaintChange();
    } catch (...) {
        Failure = std::current_exception();
    }
    // The paint may have been reported by the platform instead of raising here.
    const bool Failed = Failure || FPictureFailed;
    if (FFrameIndex >= 0 && FFrameIndex < FImage->FrameCount()) SetTimerInterval();
    if (Failed) {
        // One report: the run ends instead of failing again on every tick.
        SetAnimate(false);
        if (Failure) std::rethrow_exception(Failure);
        return;
    }
    if (!FLoop && FFrameIndex == 0) {
        SetAnimate(false);
        if (ComponentState().Contains(csDesigning))
            if (TForm* Form = GetParentForm(); Form != nullptr && Form->Designer() != nullptr)
                Form->Designer()->Modified();
    }
}

} // namespace kelmora
