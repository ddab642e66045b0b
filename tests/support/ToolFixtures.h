#pragma once
// Generated GIF fixtures shared by the tool tests: every table size,
// interlacing, string-table resets, long strings, an animation with local
// tables, offsets, every disposal, transparency and comments, and GIF87a
// without a global table; and the .gif files (any case) of a corpus folder.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "GifBuilder.h"

namespace kelmora::fixtures {

using gifbuilder::Bytes;
using gifbuilder::FrameRecipe;
using gifbuilder::GifBuilder;
using gifbuilder::Rgb;

inline Bytes Pattern(int w, int h, int colors, unsigned seed, bool noise) {
    std::mt19937 rng(seed);
    Bytes px(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                std::uint8_t(noise ? rng() % unsigned(colors) : unsigned((x / 3 + y / 2) % colors));
    return px;
}

inline std::vector<Rgb> Ramp(int count, std::uint8_t tint) {
    std::vector<Rgb> t;
    for (int i = 0; i < count; ++i)
        t.push_back({std::uint8_t(i * 255 / std::max(count - 1, 1)), tint,
                     std::uint8_t(255 - i * 255 / std::max(count - 1, 1))});
    return t;
}

struct Fixture {
    std::string Name;
    Bytes Data;
};

inline std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    // Every table size, one frame each: 1, 4 and 8 bits per pixel in the bitmap.
    for (int bits = 1; bits <= 8; ++bits) {
        const int colors = 1 << bits;
        out.push_back({"depth" + std::to_string(bits),
                       GifBuilder()
                           .Screen(23, 7)
                           .GlobalTable(Ramp(colors, 40))
                           .Image(FrameRecipe::Pixels(23, 7, Pattern(23, 7, colors, unsigned(bits), true)))
                           .Trailer()
                           .Build()});
    }
    // Interlaced frames of heights around the pass boundaries.
    {
        GifBuilder b;
        b.Screen(9, 33).GlobalTable(Ramp(16, 0));
        for (int h : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33})
            b.Image(FrameRecipe::Pixels(9, std::uint16_t(h), Pattern(9, h, 16, unsigned(h), true)).Interlace());
        out.push_back({"interlaced", b.Trailer().Build()});
    }
    // Noise fills the string table again and again (clear codes); a smooth
    // picture fills it slowly with long strings.
    out.push_back({"table-resets", GifBuilder()
                                       .Screen(160, 120)
                                       .GlobalTable(Ramp(256, 7))
                                       .Image(FrameRecipe::Pixels(160, 120, Pattern(160, 120, 256, 11, true)))
                                       .Trailer()
                                       .Build()});
    out.push_back({"long-strings", GifBuilder()
                                       .Screen(300, 200)
                                       .GlobalTable(Ramp(256, 99))
                                       .Image(FrameRecipe::Pixels(300, 200, Pattern(300, 200, 256, 0, false)))
                                       .Trailer()
                                       .Build()});
    out.push_back(
        {"noise-2bit-interlaced", GifBuilder()
                                      .Screen(97, 61)
                                      .GlobalTable(Ramp(4, 1))
                                      .Image(FrameRecipe::Pixels(97, 61, Pattern(97, 61, 4, 5, true)).Interlace())
                                      .Trailer()
                                      .Build()});
    // An animation: local tables, offsets, delays, every disposal, transparency
    // in and out of the table, comments and a loop block.
    {
        GifBuilder b;
        b.Screen(40, 30, 2).GlobalTable(Ramp(4, 200)).Loop(0).Comment({"first", "frame"});
        b.GraphicControl(0x01, 7, 3).Image(FrameRecipe::Pixels(40, 30, Pattern(40, 30, 4, 1, false)));
        b.GraphicControl(0x04 | 0x01, 12, 200)
            .Image(FrameRecipe::Pixels(10, 8, Pattern(10, 8, 16, 2, true)).At(5, 4).Local(Ramp(16, 50)));
        b.GraphicControl(0x08, 0, 0).Image(FrameRecipe::Pixels(13, 3, Pattern(13, 3, 4, 3, true)).At(27, 27));
        b.GraphicControl(0x0C | 0x01, 655, 1)
            .Image(FrameRecipe::Pixels(7, 9, Pattern(7, 9, 256, 4, true)).At(1, 1).Local(Ramp(256, 3)).Interlace());
        b.Image(FrameRecipe::Pixels(40, 30, Pattern(40, 30, 4, 6, true)));
        out.push_back({"animation", b.Comment({"the end"}).Trailer().Build()});
    }
    // GIF87a without a global table: every frame brings its own.
    out.push_back(
        {"87a-local-only", GifBuilder()
                               .Signature("GIF87a")
                               .Screen(12, 12)
                               .GlobalTableBitsOnly(3)
                               .Image(FrameRecipe::Pixels(12, 12, Pattern(12, 12, 8, 9, true)).Local(Ramp(8, 9)))
                               .Image(FrameRecipe::Pixels(6, 6, Pattern(6, 6, 2, 10, true)).At(3, 3).Local(Ramp(2, 10)))
                               .Trailer()
                               .Build()});
    return out;
}

// The .gif files below root, sorted; none when it cannot be read.
inline std::vector<std::filesystem::path> CorpusGIFs(const std::filesystem::path& root) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (entry.is_regular_file() && ext == ".gif") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace kelmora::fixtures
