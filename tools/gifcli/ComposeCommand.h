#pragma once
// kelmora-gif compose: the picture the animator control shows for one frame.
#include <memory>
#include <string>

#include "platform/graphics/Bitmap.h"

namespace kelmora {
class TForm;
class TGIFAnimator;
class TGIFImage;
} // namespace kelmora

namespace kelmora::gifcli {

class TWindowSystemScope;

// One file in a TGIFAnimator (Transparent and AutoSize on, Stretch off), for
// the pictures of several frames in turn.
class TShownFrames {
public:
    explicit TShownFrames(const std::string& fileName);
    ~TShownFrames();
    TShownFrames(const TShownFrames&) = delete;
    TShownFrames& operator=(const TShownFrames&) = delete;

    // The image the pictures are made from: the loaded one until the first
    // picture, then the control's copy of it, whose decoded frames the
    // pictures reuse.
    TGIFImage& Image();
    // As ShownFrame says, for this file.
    std::unique_ptr<TBitmap> Picture(int n);
    // The same picture through the control's playback path, kept by it until
    // the next call: in frame order each costs one frame's drawing. opaque
    // and changed as TGIFAnimator::PlayedPicture gives them.
    const TBitmap& PlayedPicture(int n, bool& opaque, TRect& changed);

private:
    // The control showing frame n, after the checks Picture names.
    TGIFAnimator& Show(int n);

    std::unique_ptr<TGIFImage> FImage;
    std::unique_ptr<TWindowSystemScope> FScope;
    std::unique_ptr<TForm> FForm;
    TGIFAnimator* FAnimator = nullptr; // owned by FForm
};

// What a TGIFAnimator holding fileName (Transparent and AutoSize on, Stretch
// off) shows for frame n, at the logical screen size; alpha 0 where the
// control lets its background show. n outside the frames: "List index out
// of bounds (n)".
std::unique_ptr<TBitmap> ShownFrame(const std::string& fileName, int n);

// The subcommand: ShownFrame written to output. Returns the exit status.
int RunCompose(const std::string& fileName, int n, const std::string& output);

} // namespace kelmora::gifcli
