#pragma once
// Ctrl+I: the image's information, as kelmora-gif info gathers it, with a
// table of its frames.
#include <string>

#include "gif/GIFImage.h"
#include "platform/windowing/WindowSystem.h"

namespace kelmora {

// The dialog's facts and rows for image (shown from fileName, empty for
// none), with the row of frame shown selected. Frames are numbered from 1,
// as the window counts them.
TTableDialogOptions InformationDialog(const TGIFImage& image, const std::string& fileName, int shown);

} // namespace kelmora
