#pragma once
// Limits and layout shared by the LZW decoder and encoder.
#include <cstddef>
#include <cstdint>

namespace kelmora::lzw {

inline constexpr int MinCodeSize = 2;        // smallest LZW minimum code size
inline constexpr int MaxInitialCodeSize = 9; // largest the decoder accepts
inline constexpr int MaxCodeSize = 12;       // codes never grow wider
inline constexpr int TableSize = 1 << MaxCodeSize;
inline constexpr int LongestString = TableSize + 1; // longest string of one code
// The code buffer: up to 3 carried bytes, then one sub-block, which may be
// copied in whole 16-byte blocks (SubBlockRoom), and room for a code's 4-byte
// load at its end.
inline constexpr std::size_t SubBlockRoom = 256;
inline constexpr int CodeLoadSlack = 4;
inline constexpr int CodeBufferRoom = 3 + int(SubBlockRoom) + CodeLoadSlack + 1;
inline constexpr int MaxSubBlock = 255;

// Bytes per stored row of a device-independent bitmap: whole 32-bit words.
inline std::int64_t RowStrideOf(std::int32_t width, std::int32_t bitsPerPixel) {
    return (std::int64_t(width) * bitsPerPixel + 31) / 32 * 4;
}

// For tests: one slot of the string table as the calling thread's last
// decode left it (see LZW.md). False when the thread has not decoded yet.
struct TTableSlot {
    std::uint16_t Prefix = 0;
    std::uint8_t Suffix = 0;
    std::uint16_t Length = 0;
    std::uint64_t Chunk = 0;
    std::uint16_t Head = 0;
    std::uint32_t WindowCopy = 0;
};
bool LastTableSlot(std::uint32_t code, TTableSlot& slot);

} // namespace kelmora::lzw
