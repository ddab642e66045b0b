#pragma once
#include <cstdint>

namespace kelmora {

// The platform colour: red in the lowest byte, then green, then blue; top
// byte 0 for a plain colour, 0x80 for a system colour (index in the low byte),
// 0x02 for the palette-relative form.
using TColor = std::uint32_t;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clSystemColor = 0x80000000;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor PaletteRelative = 0x02000000;

constexpr TColor RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr std::uint8_t GetRValue(TColor c) { return std::uint8_t(c); }
constexpr std::uint8_t GetGValue(TColor c) { return std::uint8_t(c >> 8); }
constexpr std::uint8_t GetBValue(TColor c) { return std::uint8_t(c >> 16); }

// RGB of a colour value: system colours resolved, the palette-relative flag dropped.
TColor ColorToRGB(TColor c);

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    constexpr std::int64_t Width() const { return std::int64_t(Right) - Left; }
    constexpr std::int64_t Height() const { return std::int64_t(Bottom) - Top; }
    bool operator==(const TRect&) const = default;
};

constexpr TRect Rect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) { return {l, t, r, b}; }

// A handle of a system object (memory block, bitmap, palette; Handles.h): 0
// when there is none.
using THandle = std::uintptr_t;
// A palette handle: 0 when there is none.
using HPALETTE = THandle;

} // namespace kelmora
