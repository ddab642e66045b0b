#pragma once
// TCanvas: drawing on a bitmap.
#include "platform/graphics/Types.h"

namespace kelmora {

class TBitmap;
class TGraphic;

struct TBrush {
    TColor Color = clWhite;
};

enum class TCopyMode { cmSrcCopy };

// Draws on a bitmap. Coordinates are translated by origin and clipped to
// ClipRect (in target pixels), so a windowless control can paint on its
// parent's surface in its own coordinates.
class TCanvas {
public:
    explicit TCanvas(TBitmap& target);
    TBitmap& Target() { return FTarget; }

    TBrush Brush;
    TCopyMode CopyMode = TCopyMode::cmSrcCopy;

    void SetOrigin(TPoint origin) { FOrigin = origin; }
    TPoint Origin() const { return FOrigin; }
    // clip in target coordinates; default: the whole target.
    void SetClipRect(const TRect& clip);
    void ResetClip();
    TRect ClipRect() const;

    // Opaque fill with the brush colour (system and palette-relative colours
    // resolved); a clNone brush fills nothing.
    void FillRect(const TRect& rect);
    // A one-pixel rectangle outline in color, dashed when dashed.
    void FrameRect(const TRect& rect, TColor color, bool dashed = false);
    void Draw(int x, int y, TGraphic& graphic);
    void StretchDraw(const TRect& rect, TGraphic& graphic);
    // Copies source's rectangle sourceRect (in source's canvas coordinates)
    // into destRect (stretched).
    void CopyRect(const TRect& destRect, TCanvas& source, const TRect& sourceRect);

    // clNone outside the clip.
    TColor GetPixel(int x, int y);
    void SetPixel(int x, int y, TColor color);

    // Palettes exist as colour tables only: selection and realisation are no-ops.
    HPALETTE SelectPalette(HPALETTE palette, bool forceBackground);
    void RealizePalette() {}
    TColor GetNearestColor(TColor color) const { return ColorToRGB(color); }

private:
    TBitmap& FTarget;
    TPoint FOrigin;
    TRect FClip;
    bool FHasClip = false;
    HPALETTE FSelectedPalette = 0;
};

} // namespace kelmora
