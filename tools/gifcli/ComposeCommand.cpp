// kelmora-gif compose: what the animator control shows for a frame, as an RGBA PNG.
#include "gifcli/ComposeCommand.h"

#include "animator/GIFAnimator.h"
#include "gifcli/GifCli.h"
#include "gifcli/PngFile.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace kelmora::gifcli {

// The control's timer needs a window system; a process without one gets a
// headless one for the duration.
class TWindowSystemScope {
public:
    TWindowSystemScope() {
        if (!HasWindowSystem()) {
            FOwn = std::make_unique<THeadlessWindowSystem>();
            SetWindowSystem(FOwn.get());
        }
    }
    ~TWindowSystemScope() {
        if (FOwn) SetWindowSystem(nullptr);
    }
    TWindowSystemScope(const TWindowSystemScope&) = delete;
    TWindowSystemScope& operator=(const TWindowSystemScope&) = delete;

private:
    std::unique_ptr<THeadlessWindowSystem> FOwn;
};

TShownFrames::TShownFrames(const std::string& FileName) : FImage(std::make_unique<TGIFImage>()) {
    LoadGIF(FileName, *FImage);
}

TShownFrames::~TShownFrames() = default;

TGIFImage& TShownFrames::Image() { return FAnimator ? *FAnimator->Image() : *FImage; }

TGIFAnimator& TShownFrames::Show(int N) {
    if (FImage->FrameCount() == 0) throw EInvalidGraphicOperation(strings::SGIFNoFrames);
    FImage->FrameAt(N); // the range check, with the list's own message
    if (FImage->ScreenWidth() <= 0 || FImage->ScreenHeight() <= 0)
        throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    if (!FAnimator) {
        FScope = std::make_unique<TWindowSystemScope>();
        FForm = std::make_unique<TForm>(nullptr);
        FAnimator = new TGIFAnimator(FForm.get()); // owned by the form
        FAnimator->SetParent(FForm.get());
        FAnimator->SetTransparent(true);
        FAnimator->SetAutoSize(true);
        FAnimator->SetStretch(false);
        FAnimator->SetImage(FImage.get());
    }
    FAnimator->SetFrameIndex(N);
    return *FAnimator;
}

std::unique_ptr<TBitmap> TShownFrames::Picture(int N) { return Show(N).ShownPicture(); }

const TBitmap& TShownFrames::PlayedPicture(int N, bool& Opaque, TRect& Changed) {
    return Show(N).PlayedPicture(Opaque, Changed);
}

std::unique_ptr<TBitmap> ShownFrame(const std::string& FileName, int N) { return TShownFrames(FileName).Picture(N); }

void WriteRGBAPNG(const TBitmap& Picture, const std::string& FileName) {
    WritePngFile(FileName, Picture.Width(), Picture.Height(), TPngColor::Rgba, [&](int Y, std::uint8_t* Out) {
        const auto* Row = reinterpret_cast<const std::uint32_t*>(Picture.ScanLine(Y));
        for (int X = 0; X < Picture.Width(); ++X, Out += 4) {
            Out[0] = std::uint8_t(Row[X] >> 16);
            Out[1] = std::uint8_t(Row[X] >> 8);
            Out[2] = std::uint8_t(Row[X]);
            Out[3] = std::uint8_t(Row[X] >> 24);
        }
    });
}

int RunCompose(const std::string& FileName, int N, const std::string& Output) {
    WriteRGBAPNG(*ShownFrame(FileName, N), Output);
    return 0;
}

} // namespace kelmora::gifcli
