#pragma once
// The blits: a bitmap's rectangle stretched onto a canvas.
#include <cstdint>

#include "platform/graphics/Types.h"

namespace kelmora {

class TBitmap;
class TCanvas;

// Nearest-neighbour stretch of source's sourceRect into destRect of canvas
// (destRect in canvas coordinates). Destination pixel dx of the rectangle
// samples source x SrcLeft + floor((dx + 0.5) * SrcW / DstW), likewise for y.
// Written pixels are opaque; destination pixels whose sample falls outside
// source, outside the clip or on a skipped source pixel keep their value.
// The key says which source pixels are skipped; Index applies to paletted
// sources, Alpha to pf32bit ones, Color (not clNone) to both.
enum class TBlitKey { None, Color, Index, Alpha };
struct TBlitOptions {
    TBlitKey Key = TBlitKey::None;
    TColor KeyColor = clNone; // with Color: source pixels of this RGB are skipped
    int KeyIndex = -1;        // with Index: paletted source pixels of this index are skipped
    // For a destination that already holds KeyedPixel (a device pixel) under
    // the whole drawing: keyed pixels of a paletted source are written as it,
    // so the destination is never read. The result is the same either way.
    bool WriteKeyed = false;
    std::uint32_t KeyedPixel = 0;
};
void StretchBlit(TCanvas& canvas, const TRect& destRect, const TBitmap& source, const TRect& sourceRect,
                 const TBlitOptions& options = {});

// The transparent stretch draw: a destination width or height below 1 stands
// for the bitmap's own, a source width or height below 1 for the whole
// bitmap; key clNone: plain stretch; otherwise destination pixels stay where
// the source has the key's RGB (a two-colour bitmap is keyed on its own
// colours, so the key is its RGB there too).
void TransparentStretchBlt(TCanvas& canvas, int left, int top, int width, int height, const TRect& source,
                           TBitmap& bitmap, TColor key);

} // namespace kelmora
