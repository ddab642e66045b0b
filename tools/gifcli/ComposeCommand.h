#pragma once
// kelmora-gif compose: the picture the animator control shows for one frame.
#include <memory>
#include <string>

#include "platform/graphics/Bitmap.h"

namespace kelmora::gifcli {

// What a TGIFAnimator holding FileName (Transparent and AutoSize on, Stretch
// off) shows for frame N, at the logical screen size; alpha 0 where the
// control lets its background show. N outside the frames: "List index out
// of bounds (N)".
std::unique_ptr<TBitmap> ShownFrame(const std::string& FileName, int N);

// A pf32bit bitmap as an 8-bit RGBA PNG.
void WriteRGBAPNG(const TBitmap& Picture, const std::string& FileName);

// The subcommand: ShownFrame written to Output. Returns the exit status.
int RunCompose(const std::string& FileName, int N, const std::string& Output);

} // namespace kelmora::gifcli
