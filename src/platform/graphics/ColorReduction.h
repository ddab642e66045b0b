#pragma once
// The colour-reduction service: a bitmap of any format as an 8-bit BMP file
// image with at most 256 colours, by one of six methods.
#include <cstdint>
#include <memory>

#include "platform/core/Streams.h"
#include "platform/graphics/Bitmap.h"

namespace kelmora {

enum TColorReduction : std::uint8_t {
    rmPopularity = 0,   // the most frequent colours; each colour to the nearest of them
    rmMedianCut = 1,    // boxes of colour space split where the error is largest; each colour to its box's mean
    rmFixed784 = 2,     // 7 red x 8 green x 4 blue levels
    rmFixed666 = 3,     // 6 levels per channel
    rmChannelRamps = 4, // one channel per pixel, chosen by its position, on three 64-entry ramps
    rmGrayscale = 5,    // 256 greys
};

// A new memory stream at position 0 holding an 8-bit BMP file image of
// bitmap (file header, info header, 256 table entries, bottom-up rows) made
// with method. An empty bitmap, or a depth other than 8, is refused with
// EInvalidGraphicOperation.
std::unique_ptr<TMemoryStream> ConvertToPalettedDIB(const TBitmap& bitmap, int bitsPerPixel, TColorReduction method);

// Whether a device-form picture has transparent (alpha 0) pixels; a
// paletted one has none.
bool HasTransparentPixels(const TBitmap& picture);
// A device-form picture with transparent pixels as an 8-bit bitmap whose
// transparent colour (set, with Transparent) has an entry of its own: the
// opaque pixels are reduced with method, and no reduction can merge a
// visible colour with the transparent one.
void MakeKeyedBitmap(const TBitmap& picture, TColorReduction method, TBitmap& out);

// The picture's pixels as 0x00RRGGBB, rows top-down.
std::vector<std::uint32_t> BitmapRGB(const TBitmap& bitmap);

// Palettes over many frames, beside the six reductions.
// A palette of at most colors entries (0x00RRGGBB) for pixels (0x00RRGGBB,
// of one picture or of many frames together) by the median cut of
// rmMedianCut: pixels of at most colors distinct colours keep them all.
std::vector<std::uint32_t> MedianCutPalette(const std::vector<std::uint32_t>& pixels, int colors);

enum class TDither : std::uint8_t {
    None,           // each pixel to its nearest entry
    FloydSteinberg, // the error spread to the neighbours, rows alternating direction
    Ordered,        // an 8 x 8 threshold pattern: stable from frame to frame
};

// Each pixel of a width-wide picture (0xAARRGGBB; alpha 0 is clear and left
// alone) replaced by an entry of palette, alpha kept; the sum of squared
// channel differences from the pixels as they were is returned.
std::uint64_t MapToPalette(std::vector<std::uint32_t>& pixels, int width, const std::vector<std::uint32_t>& palette,
                           TDither dither);
// MapToPalette for many frames of one width and one palette, on several
// threads; each frame's error, in order.
std::vector<std::uint64_t> MapFramesToPalette(std::vector<std::vector<std::uint32_t>>& frames, int width,
                                              const std::vector<std::uint32_t>& palette, TDither dither);

} // namespace kelmora
