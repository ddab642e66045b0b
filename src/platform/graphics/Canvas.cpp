// TCanvas: fills, outlines, pixels and the draws that hand over to a graphic or the blits.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CanvasTarget.h"

namespace kelmora {

using namespace canvastarget;

// The canvas keeps a reference, so target has to outlive it.
TCanvas::TCanvas(TBitmap& target) : FTarget(target) {}

void TCanvas::SetClipRect(const TRect& clip) {
    FClip = clip;
    FHasClip = true;
}

void TCanvas::ResetClip() { FHasClip = false; }

// Intersecting with the whole bitmap keeps the result inside the target even when FClip reaches
// beyond it; the row and pixel writes here rely on that and test no other bound. A 100 by 50
// target with the clip (-5, 10, 200, 60) gives (0, 10, 100, 50). No overlap gives the zero
// rectangle, which no pixel passes.
TRect TCanvas::ClipRect() const {
    Box b = Whole(FTarget);
    if (FHasClip) b = Intersect(b, Box{FClip.Left, FClip.Top, FClip.Right, FClip.Bottom});
    if (b.Empty()) return {};
    return Rect(std::int32_t(b.Left), std::int32_t(b.Top), std::int32_t(b.Right), std::int32_t(b.Bottom));
}

void TCanvas::FillRect(const TRect& r) {
    if (Brush.Color == clNone) return;
    const TRect clip = ClipRect();
    const Box b = Intersect(ToTarget(r, FOrigin), Box{clip.Left, clip.Top, clip.Right, clip.Bottom});
    if (b.Empty()) return;
    const std::uint32_t px = OpaquePixel(ColorToRGB(Brush.Color));
    // Taken only once something is known to be drawn, since DrawTarget may switch a paletted
    // bitmap to 32 bits: a fill that misses the clip leaves the pixel format alone.
    TBitmap& target = DrawTarget(*this);
    for (std::int64_t y = b.Top; y < b.Bottom; ++y) {
        std::uint32_t* row = DeviceRow(target, y);
        std::fill(row + b.Left, row + b.Right, px);
    }
    target.SetModified(true);
}

void TCanvas::FrameRect(const TRect& rect, TColor color, bool dashed) {
    const Box r = ToTarget(rect, FOrigin);
    if (r.Empty()) return;
    const TRect clip = ClipRect();
    const Box c{clip.Left, clip.Top, clip.Right, clip.Bottom};
    if (Intersect(r, c).Empty()) return;
    TBitmap& target = DrawTarget(*this);
    const std::uint32_t px = OpaquePixel(ColorToRGB(color));
    // Dashes run on along the outline, clockwise from the top-left corner.
    constexpr std::int64_t Dash = 3;
    // along counts pixels from the top-left corner: 0 to 2 are drawn, 3 to 5 skipped, 6 to 8
    // drawn. The clip test is still needed here because each loop below bounds one axis only, and
    // the edge itself may lie outside on the other.
    auto plot = [&](std::int64_t x, std::int64_t y, std::int64_t along) {
        if (dashed && (along / Dash) % 2 != 0) return;
        if (x < c.Left || x >= c.Right || y < c.Top || y >= c.Bottom) return;
        DeviceRow(target, y)[x] = px;
    };
    // Measured on the unclipped rectangle, so the dashes keep their place whatever part of the
    // outline the clip shows.
    const std::int64_t w = r.Right - r.Left, h = r.Bottom - r.Top;
    // Only the part of each edge inside the clip is walked.
    const std::int64_t x0 = std::max(r.Left, c.Left), x1 = std::min(r.Right, c.Right);
    const std::int64_t y0 = std::max(r.Top, c.Top), y1 = std::min(r.Bottom, c.Bottom);
    // For w = 5 and h = 4 the top runs from 0 to 4, the right edge from 4 to 7, the bottom from 7
    // back to 11 and the left edge from 11 up to 14. Neighbouring edges meet at a corner with the
    // same count, except at the start.
    for (std::int64_t x = x0; x < x1; ++x) {
        plot(x, r.Top, x - r.Left);
        plot(x, r.Bottom - 1, (w - 1) + (h - 1) + (r.Right - 1 - x));
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        plot(r.Right - 1, y, (w - 1) + (y - r.Top));
        plot(r.Left, y, 2 * (w - 1) + (h - 1) + (r.Bottom - 1 - y));
    }
    target.SetModified(true);
}

void TCanvas::Draw(int x, int y, TGraphic& graphic) {
    if (graphic.GetEmpty()) return;
    const std::int64_t w = graphic.GetWidth(), h = graphic.GetHeight();
    // The sums are 64-bit and pinned to the 32-bit range, so a graphic placed near the limit is
    // cut there instead of wrapping to a negative edge.
    graphic.Draw(*this, Rect(x, y, Saturate(x + w), Saturate(y + h)));
}

void TCanvas::StretchDraw(const TRect& r, TGraphic& graphic) {
    if (graphic.GetEmpty()) return;
    graphic.Draw(*this, r);
}

void TCanvas::CopyRect(const TRect& destRect, TCanvas& source, const TRect& sourceRect) {
    // Only the source rectangle is shifted here, by the source's own origin; destRect goes on in
    // this canvas's coordinates.
    const Box s = ToTarget(sourceRect, source.Origin());
    StretchBlit(*this, destRect, source.Target(),
                Rect(Saturate(s.Left), Saturate(s.Top), Saturate(s.Right), Saturate(s.Bottom)));
}

TColor TCanvas::GetPixel(int x, int y) {
    const std::int64_t deviceX = std::int64_t(x) + FOrigin.X, deviceY = std::int64_t(y) + FOrigin.Y;
    const TRect clip = ClipRect();
    if (deviceX < clip.Left || deviceX >= clip.Right || deviceY < clip.Top || deviceY >= clip.Bottom) return clNone;
    // Reads FTarget directly rather than through DrawTarget, which would convert a paletted bitmap
    // merely for being looked at.
    return FTarget.GetPixelColor(int(deviceX), int(deviceY));
}

void TCanvas::SetPixel(int x, int y, TColor color) {
    const std::int64_t deviceX = std::int64_t(x) + FOrigin.X, deviceY = std::int64_t(y) + FOrigin.Y;
    const TRect clip = ClipRect();
    if (deviceX < clip.Left || deviceX >= clip.Right || deviceY < clip.Top || deviceY >= clip.Bottom) return;
    TBitmap& target = DrawTarget(*this);
    target.SetPixelColor(int(deviceX), int(deviceY), color);
    target.SetModified(true);
}

// Returns the handle selected before, 0 at first, so a caller can put it back afterwards.
HPALETTE TCanvas::SelectPalette(HPALETTE palette, bool) { return std::exchange(FSelectedPalette, palette); }

} // namespace kelmora
