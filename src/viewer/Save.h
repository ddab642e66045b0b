#pragma once
// Saving what the viewer shows, as kelmora-gif writes it: the picture of the
// frame shown as compose does, the image as rewrite does, each by the one
// output rule (platform/core/OutputFile.h).
#include <memory>
#include <string>

#include "animator/GIFAnimator.h"

namespace kelmora {

// The picture shown for the current frame as composed, at the image's
// screen size, alpha 0 where the background shows through (all opaque while
// Transparent is off, as it is shown then). Raises "The GIF image has no
// frames" for an empty image.
std::unique_ptr<TBitmap> PictureToSave(TGIFAnimator& animator);
// The image shown as it was read: held (the picture holder's graphic) when
// it is the GIF whose stores the animator shares, else the animator's own
// copy, which has kept every frame but not the frames' extension blocks.
TGIFImage& ImageAsRead(TGIFAnimator& animator, TGraphic* held);

// picture (pf32bit) as an 8-bit RGBA PNG.
void SavePicturePNG(const TBitmap& picture, const std::string& fileName);
// image through the GIF writer.
void SaveImageGIF(TGIFImage& image, const std::string& fileName);

// The name a save dialog proposes: shownFile's folder and stem (or
// "kelmora" when nothing was opened from a file) with tail added.
std::string ProposedSaveName(const std::string& shownFile, const std::string& tail);

} // namespace kelmora
