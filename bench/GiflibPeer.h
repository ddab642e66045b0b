#pragma once
// The peer of the benchmarks: the system's giflib, driven entirely in memory.
#include <cstdint>
#include <string>
#include <vector>

namespace kelmora::bench {

struct TPeerFrame {
    int Width = 0, Height = 0;
    std::vector<std::uint8_t> Indices; // top row first, de-interlaced
};

// DGifOpen over Bytes + DGifSlurp. Returns false with Why when giflib
// refuses the file. Frames, when given, receives every frame's raster.
bool GiflibDecode(const std::vector<std::uint8_t>& Bytes, std::vector<TPeerFrame>* Frames, std::string& Why);

// Encodes one frame (top-down 8-bit indices) to memory with EGifPutLine
// under a screen and colour table of 2^ColorBits entries; returns the size
// of the GIF written.
std::size_t GiflibEncode(const std::uint8_t* Indices, int Width, int Height, int ColorBits, bool Interlaced,
                         std::vector<std::uint8_t>& Out);

} // namespace kelmora::bench
