#pragma once
// Fixtures of the animator tests: animations written as recipes (disposal,
// transparent letter, rectangle, pixel letters) over one small global table,
// and composed pictures read back as letters ('.' where transparent).
#include <memory>
#include <string>
#include <vector>

#include "GifBuilder.h"
#include "gif/GIFImage.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Bitmap.h"

namespace kelmora::animtest {

// Letters of the global table. 'r' is a second entry with red's RGB, so a
// colour key cannot tell it from 'R'.
inline constexpr char Letters[] = "KRGBWYrM";

inline std::vector<gifbuilder::Rgb> Palette() {
    return {{0, 0, 0},       {255, 0, 0},   {0, 255, 0}, {0, 0, 255},
            {255, 255, 255}, {255, 255, 0}, {255, 0, 0}, {255, 0, 255}};
}

inline int LetterIndex(char c) {
    for (int i = 0; Letters[i] != 0; ++i)
        if (Letters[i] == c) return i;
    return -1;
}

struct FramePlan {
    int Disposal = 1;
    char Trans = 0; // letter of the transparent index; 0: none
    int X = 0, Y = 0, W = 1, H = 1;
    std::string Pixels; // W * H letters, top row first
    int DelayCs = 0;
};

inline gifbuilder::Bytes BuildGif(int screenW, int screenH, const std::vector<FramePlan>& frames,
                                  int backgroundIndex = 0) {
    gifbuilder::GifBuilder b;
    b.Screen(std::uint16_t(screenW), std::uint16_t(screenH), std::uint8_t(backgroundIndex)).GlobalTable(Palette());
    for (const FramePlan& f : frames) {
        const int t = f.Trans ? LetterIndex(f.Trans) : 0;
        b.GraphicControl(std::uint8_t((f.Disposal << 2) | (f.Trans ? 1 : 0)), std::uint16_t(f.DelayCs),
                         std::uint8_t(t));
        gifbuilder::Bytes indices;
        for (char c : f.Pixels) indices.push_back(std::uint8_t(LetterIndex(c)));
        b.Image(gifbuilder::FrameRecipe::Pixels(std::uint16_t(f.W), std::uint16_t(f.H), indices)
                    .At(std::uint16_t(f.X), std::uint16_t(f.Y)));
    }
    return b.Trailer().Build();
}

inline void LoadInto(TGIFImage& image, const gifbuilder::Bytes& gif) {
    TMemoryStream s;
    gifbuilder::FillStream(s, gif);
    image.LoadFromStream(s);
}

inline std::unique_ptr<TGIFImage> LoadGif(const gifbuilder::Bytes& gif) {
    auto image = std::make_unique<TGIFImage>();
    LoadInto(*image, gif);
    return image;
}

// The letter of an opaque colour, '?' for one outside the table.
inline char ColorLetter(TColor c) {
    const auto p = Palette();
    for (int i = 0; i < int(p.size()); ++i)
        if (TripleToColor(p[i].R, p[i].G, p[i].B) == c) return Letters[i] == 'r' ? 'R' : Letters[i];
    return '?';
}

// Rows joined by '|'; '.' for a pixel with alpha 0.
inline std::string Render(const TBitmap& b) {
    std::string out;
    for (int y = 0; y < b.Height(); ++y) {
        if (y > 0) out += '|';
        const auto* row = reinterpret_cast<const std::uint32_t*>(b.ScanLine(y));
        for (int x = 0; x < b.Width(); ++x) out += PixelIsOpaque(row[x]) ? ColorLetter(PixelToColor(row[x])) : '.';
    }
    return out;
}

// Every pixel, alpha included.
inline std::vector<std::uint32_t> Pixels(const TBitmap& b) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < b.Height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(b.ScanLine(y));
        out.insert(out.end(), row, row + b.Width());
    }
    return out;
}

} // namespace kelmora::animtest
