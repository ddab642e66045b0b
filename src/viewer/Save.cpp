// Saving what the viewer shows, through the writers kelmora-gif uses too.
#include "viewer/Save.h"

#include <filesystem>

#include "gif/GIFFile.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"
#include "platform/graphics/PngFile.h"

namespace kelmora {

std::unique_ptr<TBitmap> PictureToSave(TGIFAnimator& animator) {
    TGIFImage& image = *animator.Image();
    if (image.FrameCount() == 0) throw EInvalidGraphicOperation(strings::SGIFNoFrames);
    if (image.ScreenWidth() <= 0 || image.ScreenHeight() <= 0) throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    return animator.ShownPicture();
}

// held is used only if it is a GIF with the same data, the same number of frames and the same item
// behind each frame; one difference falls back to the animator's image. The result is a reference
// to an existing image, not a copy.
TGIFImage& ImageAsRead(TGIFAnimator& animator, TGraphic* held) {
    TGIFImage& shown = *animator.Image();
    auto* gif = dynamic_cast<TGIFImage*>(held);
    // Equal frame counts are settled here, so the loop may index both images.
    if (gif == nullptr || gif == &shown || gif->GIFData() != shown.GIFData() || gif->FrameCount() != shown.FrameCount())
        return shown;
    for (int i = 0; i < shown.FrameCount(); ++i)
        if (gif->FrameAt(i)->GIFItem() != shown.FrameAt(i)->GIFItem()) return shown;
    return *gif;
}

void SavePicturePNG(const TBitmap& picture, const std::string& fileName) { WriteRGBAPNG(picture, fileName); }

void SaveImageGIF(TGIFImage& image, const std::string& fileName) { WriteGIF(image, fileName); }

std::string ProposedSaveName(const std::string& shownFile, const std::string& tail) {
    namespace fs = std::filesystem;
    if (shownFile.empty()) return "kelmora" + tail;
    const fs::path shown(shownFile);
    // stem drops the last extension only: "a/b.c.gif" with the tail ".png" gives "a/b.c.png".
    return (shown.parent_path() / (shown.stem().string() + tail)).string();
}

} // namespace kelmora
