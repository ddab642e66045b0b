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

// DGifOpen over bytes + DGifSlurp. Returns false with why when giflib
// refuses the file. frames, when given, receives every frame's raster.
bool GiflibDecode(const std::vector<std::uint8_t>& bytes, std::vector<TPeerFrame>* frames, std::string& why);

// Plays bytes the way a minimal player does, with giflib's line interface:
// each frame decoded into one reused raster and painted through its colour
// table onto one RGBA screen (transparent pixels left as they were). Returns
// the number of frames, or -1 with why when giflib refuses the file.
int GiflibPlay(const std::vector<std::uint8_t>& bytes, std::string& why);

// Encodes one frame (top-down 8-bit indices) to memory with EGifPutLine
// under a screen and colour table of 2^colorBits entries; returns the size
// of the GIF written.
std::size_t GiflibEncode(const std::uint8_t* indices, int width, int height, int colorBits, bool Interlaced,
                         std::vector<std::uint8_t>& out);

} // namespace kelmora::bench

namespace kelmora::bench {

// giflib's own model of a file (DGifSlurp), written back to memory the way
// EGifSpew does it: screen, each image's extension blocks, descriptor and
// lines through its encoder (EGifPutLine), trailer.
class TGiflibModel {
public:
    TGiflibModel() = default;
    ~TGiflibModel();
    TGiflibModel(const TGiflibModel&) = delete;
    TGiflibModel& operator=(const TGiflibModel&) = delete;

    bool Load(const std::vector<std::uint8_t>& bytes, std::string& why);
    // Returns the size written to out.
    std::size_t Write(std::vector<std::uint8_t>& out) const;

private:
    void* FGif = nullptr; // GifFileType, kept out of this header
};

} // namespace kelmora::bench
