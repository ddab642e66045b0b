#pragma once
// Limits and layout shared by the LZW decoder and encoder.
#include <cstdint>

namespace kelmora::lzw {

inline constexpr int MinCodeSize = 2;        // smallest LZW minimum code size
inline constexpr int MaxInitialCodeSize = 9; // largest the decoder accepts
inline constexpr int MaxCodeSize = 12;       // codes never grow wider
inline constexpr int TableSize = 1 << MaxCodeSize;
inline constexpr int LongestString = TableSize + 1; // longest string of one code
inline constexpr int CodeBufferSize = 260;          // carried bytes + one sub-block
inline constexpr int CodeLoadSlack = 4;             // a code is one 4-byte load, also at the buffer's end
inline constexpr int MaxSubBlock = 255;

// Bytes per stored row of a device-independent bitmap: whole 32-bit words.
inline std::int64_t RowStrideOf(std::int32_t width, std::int32_t bitsPerPixel) {
    return (std::int64_t(width) * bitsPerPixel + 31) / 32 * 4;
}

} // namespace kelmora::lzw
