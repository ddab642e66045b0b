#pragma once
// Fixtures of the animator tests: animations written as recipes (disposal,
// transparent letter, rectangle, pixel letters) over one small global table,
// and composed pictures read back as letters ('.' where transparent).
#include <memory>
#include <string>
#include <vector>

#include "GifBuilder.h"
#include "gif/GIFImage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Streams.h"

namespace kelmora::animtest {

// Letters of the global table. 'r' is a second entry with red's RGB, so a
// colour key cannot tell it from 'R'.
inline constexpr char Letters[] = "KRGBWYrM";

inline std::vector<gifbuilder::Rgb> Palette() {
    return {{0, 0, 0},       {255, 0, 0},   {0, 255, 0}, {0, 0, 255},
            {255, 255, 255}, {255, 255, 0}, {255, 0, 0}, {255, 0, 255}};
}

inline int LetterIndex(char C) {
    for (int I = 0; Letters[I] != 0; ++I)
        if (Letters[I] == C) return I;
    return -1;
}

struct FramePlan {
    int Disposal = 1;
    char Trans = 0; // letter of the transparent index; 0: none
    int X = 0, Y = 0, W = 1, H = 1;
    std::string Pixels; // W * H letters, top row first
    int DelayCs = 0;
};

inline gifbuilder::Bytes BuildGif(int ScreenW, int ScreenH, const std::vector<FramePlan>& Frames,
                                  int BackgroundIndex = 0) {
    gifbuilder::GifBuilder B;
    B.Screen(std::uint16_t(ScreenW), std::uint16_t(ScreenH), std::uint8_t(BackgroundIndex)).GlobalTable(Palette());
    for (const FramePlan& F : Frames) {
        const int T = F.Trans ? LetterIndex(F.Trans) : 0;
        B.GraphicControl(std::uint8_t((F.Disposal << 2) | (F.Trans ? 1 : 0)), std::uint16_t(F.DelayCs),
                         std::uint8_t(T));
        gifbuilder::Bytes Indices;
        for (char C : F.Pixels) Indices.push_back(std::uint8_t(LetterIndex(C)));
        B.Image(gifbuilder::FrameRecipe::Pixels(std::uint16_t(F.W), std::uint16_t(F.H), Indices)
                    .At(std::uint16_t(F.X), std::uint16_t(F.Y)));
    }
    return B.Trailer().Build();
}

inline void LoadInto(TGIFImage& Image, const gifbuilder::Bytes& Gif) {
    TMemoryStream S;
    gifbuilder::FillStream(S, Gif);
    Image.LoadFromStream(S);
}

inline std::unique_ptr<TGIFImage> LoadGif(const gifbuilder::Bytes& Gif) {
    auto Image = std::make_unique<TGIFImage>();
    LoadInto(*Image, Gif);
    return Image;
}

// The letter of an opaque colour, '?' for one outside the table.
inline char ColorLetter(TColor C) {
    const auto P = Palette();
    for (int I = 0; I < int(P.size()); ++I)
        if (TripleToColor(P[I].R, P[I].G, P[I].B) == C) return Letters[I] == 'r' ? 'R' : Letters[I];
    return '?';
}

// Rows joined by '|'; '.' for a pixel with alpha 0.
inline std::string Render(const TBitmap& B) {
    std::string Out;
    for (int Y = 0; Y < B.Height(); ++Y) {
        if (Y > 0) Out += '|';
        const auto* Row = reinterpret_cast<const std::uint32_t*>(B.ScanLine(Y));
        for (int X = 0; X < B.Width(); ++X) Out += PixelIsOpaque(Row[X]) ? ColorLetter(PixelToColor(Row[X])) : '.';
    }
    return Out;
}

// Every pixel, alpha included.
inline std::vector<std::uint32_t> Pixels(const TBitmap& B) {
    std::vector<std::uint32_t> Out;
    for (int Y = 0; Y < B.Height(); ++Y) {
        const auto* Row = reinterpret_cast<const std::uint32_t*>(B.ScanLine(Y));
        Out.insert(Out.end(), Row, Row + B.Width());
    }
    return Out;
}

} // namespace kelmora::animtest
