#include "gifcli/ComposeCommand.h"

#include "animator/GIFAnimator.h"
#include "gifcli/GifCli.h"
#include "gifcli/PngFile.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"
#include "platform/headless/HeadlessWindowSystem.h"
#include "platform/windowing/Forms.h"

namespace kelmora::gifcli {

namespace {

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

} // namespace

std::unique_ptr<TBitmap> ShownFrame(const std::string& FileName, int N) {
    TGIFImage Image;
    LoadGIF(FileName, Image);
    if (Image.FrameCount() == 0) throw EInvalidGraphicOperation(strings::SGIFNoFrames);
    Image.FrameAt(N); // the range check, with the list's own message
    if (Image.ScreenWidth() <= 0 || Image.ScreenHeight() <= 0)
        throw EInvalidGraphicOperation(strings::SInvalidBitmap);

    TWindowSystemScope Scope;
    TForm Form(nullptr);
    auto* Animator = new TGIFAnimator(&Form); // owned by the form
    Animator->SetParent(&Form);
    Animator->SetTransparent(true);
    Animator->SetAutoSize(true);
    Animator->SetStretch(false);
    Animator->SetImage(&Image);
    Animator->SetFrameIndex(N);
    return Animator->ShownPicture();
}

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
