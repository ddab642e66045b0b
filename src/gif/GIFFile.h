#pragma once
// A GIF image written to a file by the one output rule
// (platform/core/OutputFile.h).
#include <string>

#include "gif/GIFImage.h"

namespace kelmora {

// image through the GIF writer to outName ("-": standard output); a regular
// file is replaced only once the whole image is written.
void WriteGIF(TGIFImage& image, const std::string& outName);

} // namespace kelmora
