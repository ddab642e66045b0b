#pragma once
// What a screenshot of the viewer's start state must show: the built-in
// animation's frame 0 at the animator's place over the window colour, and
// the buttons, check boxes and up-downs drawn at their places. Used by the
// Qt tests and, as kelmora-check-screenshot, by CI on a real X server.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"

namespace kelmora::shotcheck {

// A pf32bit bitmap of a PNG file; raises on a file that is not one.
std::unique_ptr<TBitmap> ReadPngFile(const std::string& path);

// shot: the client area (the designed 276 x 317, with the status line under
// it when that is shown; the designed area is checked). frame0: what `kelmora-gif compose
// builtin.gif 0` writes (alpha 0 where the background shows through).
// Returns one line per fault; empty when the shot is right.
std::vector<std::string> CheckStartScreenshot(const TBitmap& shot, const TBitmap& frame0);

// The animator at its start place (43, 95) shows frame, a picture as
// `kelmora-gif compose` writes it, over the window colour, pixel for pixel.
std::vector<std::string> CheckAnimatorShows(const TBitmap& shot, const TBitmap& frame);

} // namespace kelmora::shotcheck
