// kelmora-gif compose: what the animator control shows for a frame, as an RGBA PNG.
#include "gifcli/ComposeCommand.h"

#include "animator/GIFAnimator.h"
#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"
#include "platform/graphics/PngFile.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace kelmora::gifcli {

// The control's timer needs a window system; a process without one gets a
// headless one for the duration.
class TWindowSystemScope {
public:
    TWindowSystemScope() {
        // A window system that is already installed is left in place, and FOwn then stays empty.
        if (!HasWindowSystem()) {
            FOwn = std::make_unique<THeadlessWindowSystem>();
            SetWindowSystem(FOwn.get());
        }
    }
    ~TWindowSystemScope() {
        // FOwn is set only if this scope did the installing. The global pointer is cleared here,
        // before the member is destroyed, so it never points at a dead object.
        if (FOwn) SetWindowSystem(nullptr);
    }
    TWindowSystemScope(const TWindowSystemScope&) = delete;
    TWindowSystemScope& operator=(const TWindowSystemScope&) = delete;

private:
    std::unique_ptr<THeadlessWindowSystem> FOwn;
};

TShownFrames::TShownFrames(const std::string& fileName) : FImage(std::make_unique<TGIFImage>()) {
    LoadGIF(fileName, *FImage);
}

// Defined here, where the types the header only declares are complete. Members go in reverse
// order: the form with its control first, then the window system its timer needs, then the loaded
// image.
TShownFrames::~TShownFrames() = default;

// Ask again after the first picture: a reference taken earlier still names the loaded image, not
// the control's copy.
TGIFImage& TShownFrames::Image() { return FAnimator ? *FAnimator->Image() : *FImage; }

TGIFAnimator& TShownFrames::Show(int n) {
    // The checks use the loaded image and come before any window is made, so a refused n leaves
    // the object ready for another call.
    if (FImage->FrameCount() == 0) throw EInvalidGraphicOperation(strings::SGIFNoFrames);
    FImage->FrameAt(n); // the range check, with the list's own message
    if (FImage->ScreenWidth() <= 0 || FImage->ScreenHeight() <= 0)
        throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    if (!FAnimator) {
        // The window system has to be in place before the form and the control exist.
        FScope = std::make_unique<TWindowSystemScope>();
        FForm = std::make_unique<TForm>(nullptr);
        FAnimator = new TGIFAnimator(FForm.get()); // owned by the form
        FAnimator->SetParent(FForm.get());
        FAnimator->SetTransparent(true);
        FAnimator->SetAutoSize(true);
        FAnimator->SetStretch(false);
        FAnimator->SetImage(FImage.get());
    }
    FAnimator->SetFrameIndex(n);
    return *FAnimator;
}

std::unique_ptr<TBitmap> TShownFrames::Picture(int n) { return Show(n).ShownPicture(); }

const TBitmap& TShownFrames::PlayedPicture(int n, bool& opaque, TRect& changed) {
    return Show(n).PlayedPicture(opaque, changed);
}

// The temporary, with its form and control, dies when this expression ends; the returned bitmap is
// owned by the caller and outlives it.
std::unique_ptr<TBitmap> ShownFrame(const std::string& fileName, int n) { return TShownFrames(fileName).Picture(n); }

int RunCompose(const std::string& fileName, int n, const std::string& output) {
    WriteRGBAPNG(*ShownFrame(fileName, n), output);
    return 0;
}

} // namespace kelmora::gifcli
