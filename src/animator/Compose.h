#pragma once
// Frame composition: the complete picture of frame N at the size of the
// logical screen, replayed from the frames before it by their disposal
// methods over a background.
//
// The result is a pf32bit bitmap whose background pixels (the initial fill
// and the disposal-2 refills) carry the background colour with alpha 0 and
// whose frame pixels are opaque, so that a caller can let whatever lies
// beneath show through exactly where no frame left a pixel.
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/GIFImage.h"
#include "platform/graphics/Bitmap.h"

namespace kelmora {

// What a composition starts from.
struct TComposeBackground {
    TColor Fill = clNone;       // fill colour, in its palette-relative form
    TColor TransColor = clNone; // stands for transparency in the result, or none
};

// The background chosen from the image's own current frame (not the frame
// composed): its transparent colour; else the image's background colour when
// the image is transparent; else the system window colour. surface answers
// the nearest colour.
TComposeBackground ChooseBackground(TGIFImage& image, TCanvas& surface);

// The first frame replayed for frame n: searching from n - 1 down to 1, the
// first frame with disposal 2 whose size is the screen's; else 0. Only
// disposal-2 frames are measured, and the height only when the width matched.
int ComposeStartFrame(TGIFImage& image, int n);

// Fills rect (clipped to the bitmap) of a pf32bit bitmap with color at alpha 0.
void FillBackground(TBitmap& bitmap, const TRect& rect, TColor color);

// Gives every pixel of a pf32bit bitmap alpha 255.
void MakeOpaque(TBitmap& bitmap);

// The rectangle a frame covers on the screen.
TRect FrameBounds(TGIFFrame& frame);

// From scratch: the picture of frame index (the last frame when index is past
// the end). transColor comes back as the colour that stands for transparency,
// or as passed. With markTransparent and a transparency colour, the result's
// transparent colour and flag are set. Preconditions: the image has frames, a
// screen larger than 0 x 0 and a current frame; index >= 0.
std::unique_ptr<TBitmap> ComposeFrame(TGIFImage& image, int index, TColor& transColor, bool markTransparent);

// The playback path: keeps the picture of the last frame composed, and what
// that frame covered when it must be restored, so that the next frame costs
// one frame drawing (plus at most one refill or restore) instead of a replay.
// The pixels are always those ComposeFrame gives for the same arguments.
class TFrameComposer {
public:
    // The picture of frame index, owned by the composer and valid until the
    // next call or Invalidate. Same preconditions as ComposeFrame. A failure
    // drops the kept state and goes on to the caller.
    TBitmap& Compose(TGIFImage& image, int index, TColor& transColor, bool markTransparent);

    // Forget the kept state: the next Compose starts from scratch.
    void Invalidate() { FFrame = -1; }

    // The frame whose picture is kept, or -1.
    int ComposedFrame() const { return FFrame; }

    // Screen pixels the last Compose changed: the whole screen after a
    // replay; after a step, the restored area and the part of the new
    // frame's rectangle it drew (when a frame follows one over the same
    // rectangle with the same colours and transparent index, the span of rows
    // and columns where their indices differ); nothing when the kept frame
    // was asked for again.
    const TRect& Changed() const { return FChanged; }

private:
    void Rebuild(TGIFImage& image, int n);
    void StepTo(TGIFImage& image, int n);
    void DrawShown(TGIFImage& image, int n, const TRect* refill);
    void NoteDrawn(TGIFFrame& frame, const TRect& bounds);
    bool RedrawChangedRows(TGIFFrame& prev, TGIFFrame& frame, TRect& drawn);

    std::unique_ptr<TBitmap> FPicture;
    // Pixels under the kept frame, saved before it was drawn when its disposal
    // asks to leave it out (restore to previous and the undefined values).
    std::vector<std::uint32_t> FSaved;
    TRect FSavedRect;
    TRect FChanged;
    // The kept frame when it was the last drawing over its rectangle, keyed
    // on index Key (-1: unkeyed): drawing the same indices through the same
    // table with the same key there again changes no pixel, as long as that
    // bitmap is still the frame's and unwritten (a new table counts as a write).
    struct TDrawnFrame {
        TGIFFrame* Frame = nullptr;
        const TBitmap* Bitmap = nullptr;
        std::uint64_t Writes = 0;
        TRect Bounds;
        int Key = -1;
    };
    TDrawnFrame FDrawn;
    int FFrame = -1;
    const TGIFImage* FImage = nullptr;
    int FFrameCount = 0;
    TComposeBackground FBackground;
    bool FMarkTransparent = false;
    // The image's edit count when the kept picture was made: frames are
    // edited in place without the image announcing a change.
    std::uint64_t FEditCount = 0;
};

} // namespace kelmora
