// kelmora-gif compose: what the animator control shows for a frame, as an RGBA PNG.
#include "gifcli/ComposeCommand.h"

#include <cstdio>
#include <png.h>
#include <vector>

#include "animator/GIFAnimator.h"
#include "gifcli/GifCli.h"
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

std::unique_ptr<TBitmap> TShownFrames::Picture(int N) {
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
    return FAnimator->ShownPicture();
}

std::unique_ptr<TBitmap> ShownFrame(const std::string& FileName, int N) { return TShownFrames(FileName).Picture(N); }

void WriteRGBAPNG(const TBitmap& Picture, const std::string& FileName) {
    const int W = Picture.Width(), H = Picture.Height();
    std::vector<std::uint8_t> Rgba(std::size_t(W) * std::size_t(H) * 4);
    for (int Y = 0; Y < H; ++Y) {
        const auto* Row = reinterpret_cast<const std::uint32_t*>(Picture.ScanLine(Y));
        std::uint8_t* Out = Rgba.data() + std::size_t(Y) * std::size_t(W) * 4;
        for (int X = 0; X < W; ++X, Out += 4) {
            Out[0] = std::uint8_t(Row[X] >> 16);
            Out[1] = std::uint8_t(Row[X] >> 8);
            Out[2] = std::uint8_t(Row[X]);
            Out[3] = std::uint8_t(Row[X] >> 24);
        }
    }
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = png_uint_32(W);
    Image.height = png_uint_32(H);
    Image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&Image, FileName.c_str(), 0, Rgba.data(), 0, nullptr)) {
        const std::string Why = Image.message;
        png_image_free(&Image);
        std::remove(FileName.c_str());
        throw EWriteError(std::string(strings::SWriteError) + ": " + Why);
    }
}

int RunCompose(const std::string& FileName, int N, const std::string& Output) {
    WriteRGBAPNG(*ShownFrame(FileName, N), Output);
    return 0;
}

} // namespace kelmora::gifcli
