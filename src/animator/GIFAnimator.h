#pragma once
// TGIFAnimator: a windowless control that shows and plays a GIF image. It
// owns one TGIFImage for its whole life (assigning an image copies into it),
// sizes itself to the image's logical screen when AutoSize is on, places the
// picture plainly, centred or stretched, lets what lies beneath show where
// the composed picture is transparent, and steps through the frames by their
// delays from its timer.
#include <cstdint>
#include <functional>
#include <memory>

#include "animator/Compose.h"
#include "animator/ImageControl.h"
#include "gif/GIFImage.h"
#include "platform/windowing/ThreadTimer.h"

namespace kelmora {

class TGIFAnimator : public TImageControl {
public:
    explicit TGIFAnimator(TComponent* aOwner);
    ~TGIFAnimator() override;
    const char* ClassName() const override { return "TGIFAnimator"; }

    // Playback running.
    bool Animate() const { return FAnimate; }
    void SetAnimate(bool value);
    // The control takes the size of the image's logical screen.
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    // The picture is centred (ignored while Stretch is on).
    bool Center() const { return FCenter; }
    void SetCenter(bool value);
    // The frame shown; out-of-range values are refused.
    int FrameIndex() const { return FFrameIndex; }
    void SetFrameIndex(int value);
    // The control's own image; never replaced by another object.
    TGIFImage* Image() const { return FImage.get(); }
    // Copies source into Image (nullptr empties it); a failure leaves everything as it was.
    void SetImage(TPersistent* source);
    // Playback wraps from the last frame to the first.
    bool Loop() const { return FLoop; }
    void SetLoop(bool value) { FLoop = value; }
    // The picture fills the whole control.
    bool Stretch() const { return FStretch; }
    void SetStretch(bool value);
    // The image's transparency lets the background show through.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);

    // ---- scrolling a control larger than its window shows
    // The picture is drawn moved up and left by this many pixels (never
    // negative); 0, 0 draws it at its place. A viewer scrolls a picture the
    // window cannot show whole through it.
    TPoint PictureOffset() const { return FPictureOffset; }
    void SetPictureOffset(TPoint value);

    TNotifyEvent OnStart;
    TNotifyEvent OnStop;
    TNotifyEvent OnChange;
    TNotifyEvent OnFrameChanged;
    // The control's width or height changed.
    TNotifyEvent OnResize;
    // Playback timing from outside: the interval a frame's delay plays for
    // (empty: the delay itself), and whether playback may wrap from the last
    // frame to the first (empty: as Loop says; false stops on the last frame).
    std::function<std::uint32_t(std::uint32_t delayMs)> OnPlayDelay;
    std::function<bool()> OnWrap;
    // The intervals changed: the frame shown plays for its new interval.
    void TimingChanged();

    TThreadTimer& AnimationTimer() const { return *FAnimationTimer; }

    // A new size lets a failed picture be tried again.
    void SetBounds(int aLeft, int aTop, int aWidth, int aHeight) override;

    // 0 while the image is empty; else the image's palette.
    HPALETTE GetPalette() override;
    // Sets the bounds to the image's screen size when AutoSize is on, the
    // image has something and the control is not being read.
    void ApplyAutoSize();

    // The picture of frame index from scratch (the last frame past the end);
    // transColor comes back as the colour standing for transparency, or as
    // passed. The caller owns the result. Preconditions as for DrawPicture's
    // use: the image has frames and a screen, index >= 0.
    std::unique_ptr<TBitmap> ComposeFrame(int index, TColor& transColor);
    // The picture shown for the current frame at the image's screen size,
    // alpha 0 exactly where the control lets its background show. Same
    // preconditions as ComposeFrame.
    std::unique_ptr<TBitmap> ShownPicture();
    // The same picture as the playback path keeps it: owned by the control
    // and valid until the next change of the control or its image; opaque
    // comes back true when the control shows all of it opaque, whatever its
    // alpha, and changed as the pixels that differ from the picture the
    // playback path kept before (the whole screen after a replay or a
    // failure). After the frame before, it costs one frame's drawing, not a
    // replay. Same preconditions as ComposeFrame.
    const TBitmap& PlayedPicture(bool& opaque, TRect& changed);

    // The interval for the frame shown: its delay, at least 1 ms; 0 for an
    // index outside the frames or an image of fewer than two frames.
    std::uint32_t CurrentFrameDelay() const;
    // The timer tick: the next frame (or the first after the last), painted now.
    void StepFrame(TObject* Sender);

protected:
    void Paint() override;
    void DrawPicture() override;
    // A size change reported by the platform re-applies AutoSize.
    void SizeChanged() override;

    virtual void NotifyChange();
    virtual void NotifyFrameChanged();
    virtual void NotifyStart();
    virtual void NotifyStop();

private:
    // A composed picture is drawn as it is, clear pixels and all, only when it
    // has a transparent colour and Transparent is on.
    bool DrawnOpaque(TColor transColor) const { return transColor == clNone || !FTransparent; }
    void HandleImageChange(TObject* Sender);
    // The image has a frame to show on a screen larger than 0 x 0.
    bool HasPicture();
    // Where the picture is drawn in the control: stretched, centred or plain.
    TRect PictureRect();
    // The control pixels that show a rectangle of the image's screen.
    TRect ShownArea(const TRect& screenArea);
    // A tick: composes the new frame now and repaints only the pixels it
    // changed (all of them when it cannot tell).
    void RepaintChange();
    // The frame shown or the image changed: a failed picture may be tried again.
    void PictureChanged() { FPictureFailed = false; }
    // Composes frame and draws it into the picture's place on target.
    void DrawFrame(TCanvas& target, int frame);
    // After a failure: the background, and over it the frame shown last, if any.
    void PaintShown() noexcept;
    void SetDisplayFlag(bool& flag, bool value);
    // The image is transparent or empty: what lies beneath is copied first.
    bool ShowsWhatLiesBeneath();
    // After a failure: the fill and what lies beneath, straight onto the canvas.
    void PaintBackground() noexcept;
    void SetTimerInterval();
    // Timer off, callback removed, OnStop.
    void StopPlayback();
    // After a failed paint: the run ends once the paint has returned, so
    // OnStop runs outside it and the stop's repaint shows the background.
    void PostStop();

    bool FAnimate = false;
    bool FAutoSize = true;
    std::unique_ptr<TGIFImage> FImage;
    TThreadTimer* FAnimationTimer = nullptr; // owned as a component
    int FFrameIndex = 0;
    bool FStretch = false;
    bool FLoop = true;
    bool FCenter = false;
    bool FTransparent = true;

    // The playback path's kept composition.
    TFrameComposer FComposer;
    // Composing failed (a frame that cannot be decoded): later paints show the
    // frame shown before without raising again until another frame or image
    // is chosen.
    bool FPictureFailed = false;
    // The last frame of this image that was drawn, or -1.
    int FShownFrame = -1;
    // Counts the runs started, so a stop posted for one run leaves a later one alone.
    std::uint64_t FRun = 0;
    TPoint FPictureOffset{0, 0};
    // Expires with the control: a posted stop that outlives it does nothing.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// Registers TGIFAnimator with the class registry, for window definitions.
void RegisterAnimatorClasses();

} // namespace kelmora
