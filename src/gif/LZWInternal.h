#pragma once
// Limits and layout shared by the LZW decoder and encoder.
#include <cstdint>

namespace kelmora::lzw {

inline constexpr int kMinCodeSize = 2;        // smallest LZW minimum code size
inline constexpr int kMaxInitialCodeSize = 9; // largest the decoder accepts
inline constexpr int kMaxCodeSize = 12;       // codes never grow wider
inline constexpr int kTableSize = 1 << kMaxCodeSize;
inline constexpr int kStackSize = kTableSize + 1; // longest string of one code
inline constexpr int kCodeBufferSize = 260;       // carried bytes + one sub-block
inline constexpr int kMaxSubBlock = 255;

// Bytes per stored row of a device-independent bitmap: whole 32-bit words.
inline std::int64_t RowStrideOf(std::int32_t Width, std::int32_t BitsPerPixel) {
    return (std::int64_t(Width) * BitsPerPixel + 31) / 32 * 4;
}

} // namespace kelmora::lzw
