/*
 * Every manual step comes down to one index passed to ShowFrame, which stops playback before
 * setting the animator's frame; an image without frames is left alone.
 */
#include "viewer/Frames.h"

#include <algorithm>

#include "animator/GIFAnimator.h"

namespace kelmora {

namespace {
int FrameCount(const TGIFAnimator& animator) { return animator.Image()->FrameCount(); }
} // namespace

bool CanStepFrames(const TGIFAnimator& animator) { return FrameCount(animator) > 1; }

void ShowFrame(TGIFAnimator& animator, int index) {
    const int count = FrameCount(animator);
    if (count == 0) return;
    animator.SetAnimate(false);
    animator.SetFrameIndex(std::clamp(index, 0, count - 1));
}

void StepFrames(TGIFAnimator& animator, int delta) {
    const int count = FrameCount(animator);
    if (count == 0) return;
    // The second modulo lifts C++'s negative remainder: with 5 frames, -1 from frame 0 gives -1,
    // then 4.
    const int at = ((animator.FrameIndex() + delta) % count + count) % count;
    ShowFrame(animator, at);
}

void ShowFirstFrame(TGIFAnimator& animator) { ShowFrame(animator, 0); }
void ShowLastFrame(TGIFAnimator& animator) { ShowFrame(animator, FrameCount(animator) - 1); }

} // namespace kelmora
