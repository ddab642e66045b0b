#pragma once
// The facts of a GIF image and its frames, as the tools and the viewer show them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gif/GIFImage.h"

namespace kelmora {

// What an image and its frames tell of themselves, read from their stores
// without decoding anything: kelmora-gif info and the viewer's information
// dialog show these.
struct TFrameFacts {
    TPoint Origin;
    int Width = 0, Height = 0;
    bool Interlaced = false;
    bool LocalColorTable = false;
    // Entries of the local table (0 without one).
    std::uint32_t LocalColors = 0;
    int BitDepth = 0;
    std::uint32_t DelayMs = 0;
    int Disposal = 0;
    TColor Transparent = clNone;
    // The extensions kept with the frame, in order.
    std::vector<TGIFExtensionKind> Extensions;
    std::int64_t EncodedBytes = 0;
};
struct TImageFacts {
    int Version = 0;
    int ScreenWidth = 0, ScreenHeight = 0;
    TColor Background = clNone;
    std::uint32_t GlobalColors = 0;
    int AspectRatio = 0;
    int ColorResolution = 0;
    std::vector<std::string> Comment;
    // Absent without a loop block; 0 for ever.
    std::optional<std::uint16_t> LoopCount;
    // The identifiers (11 bytes) of the image's application extensions.
    std::vector<std::string> Applications;
    std::vector<TFrameFacts> Frames;
};
TImageFacts DescribeImage(const TGIFImage& image);

} // namespace kelmora
