#pragma once
// Stepping through the frames by hand. A step while playing stops playback
// first; every frame is shown through the animator's own FrameIndex, so its
// composition stays exact for any jump (a jump back replays from the last
// frame that clears the whole screen, not from frame 0).
namespace kelmora {

class TGIFAnimator;

// There are frames to step through: two or more.
bool CanStepFrames(const TGIFAnimator& animator);
// Frame index (clamped to the frames) is shown, playback stopped.
void ShowFrame(TGIFAnimator& animator, int index);
// delta frames on from the one shown, wrapping at the ends.
void StepFrames(TGIFAnimator& animator, int delta);
void ShowFirstFrame(TGIFAnimator& animator);
void ShowLastFrame(TGIFAnimator& animator);

} // namespace kelmora
