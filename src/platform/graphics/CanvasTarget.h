#pragma once
// What the canvas and the blits share: rectangles in target coordinates and
// the device rows drawing writes. Internal to platform/graphics.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/graphics/Bitmap.h"

namespace kelmora::canvastarget {

// A rectangle in 64-bit target coordinates, so that origin shifts and far-off
// rectangles cannot overflow.
struct Box {
    std::int64_t Left, Top, Right, Bottom;
    bool Empty() const { return Right <= Left || Bottom <= Top; }
};

inline Box Intersect(const Box& a, const Box& b) {
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

inline Box ToTarget(const TRect& r, TPoint origin) {
    return {std::int64_t(r.Left) + origin.X, std::int64_t(r.Top) + origin.Y, std::int64_t(r.Right) + origin.X,
            std::int64_t(r.Bottom) + origin.Y};
}

inline Box Whole(const TBitmap& b) { return {0, 0, b.Width(), b.Height()}; }

inline std::int32_t Saturate(std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Drawing goes to the device form; a paletted target is switched on first use.
inline TBitmap& DrawTarget(TCanvas& canvas) {
    TBitmap& target = canvas.Target();
    if (target.IsPaletted()) target.SetPixelFormat(TPixelFormat::pf32bit);
    return target;
}

inline std::uint32_t* DeviceRow(TBitmap& target, std::int64_t y) {
    return reinterpret_cast<std::uint32_t*>(target.ScanLine(int(y)));
}

} // namespace kelmora::canvastarget
