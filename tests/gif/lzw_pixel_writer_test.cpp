// The LZW decoder's pixel writer: pixels handed over in runs of any length
// land where pixel-by-pixel stores put them, with the same position after
// each run, in every row order and packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gif/LZWPixelWriter.h"

namespace kelmora::lzw {
namespace {

struct TArea {
    std::vector<std::uint8_t> Bytes;
    TGIFPixelWriter W;

    TArea(std::int32_t width, std::int32_t height, std::int32_t bpp, bool interlaced, std::uint8_t fill) {
        W.Width = width;
        W.Height = height;
        W.BitsPerPixel = bpp;
        W.Interlaced = interlaced;
        W.ValuesFit = true;
        W.RowStride = RowStrideOf(width, bpp);
        Bytes.assign(std::size_t(W.RowStride * height), fill);
        W.Pixels = Bytes.data();
        W.SetRowStart();
    }
};

TEST(TGIFPixelWriter, RunsOfAnyLengthStoreAsSinglePixelsDo) {
    struct Case {
        std::int32_t Width, Height, Bpp;
        bool Interlaced;
    };
    // Narrow and wide rows, heights that leave interlace passes empty, and
    // packed rows that do not end on a byte.
    for (const Case& c : {Case{1, 9, 8, true}, Case{3, 5, 8, true}, Case{30, 60, 8, true}, Case{30, 2, 8, true},
                          Case{17, 1, 8, true}, Case{16, 7, 8, false}, Case{33, 12, 8, false}, Case{290, 11, 8, true},
                          Case{13, 10, 4, true}, Case{37, 6, 1, false}, Case{70, 9, 1, true}}) {
        // The 8-bit area starts non-zero so that a store past its place shows;
        // packed rows are filled into zeros.
        const std::uint8_t fill = c.Bpp == 8 ? 0xA5 : 0;
        TArea runs(c.Width, c.Height, c.Bpp, c.Interlaced, fill);
        TArea single(c.Width, c.Height, c.Bpp, c.Interlaced, fill);
        std::mt19937 rng(std::uint32_t(c.Width * 31 + c.Height));
        const std::int32_t total = c.Width * c.Height;
        // Past the last pixel too: the writer drops what no row takes.
        std::vector<std::uint8_t> values(std::size_t(total + 2 * c.Width + 5));
        for (auto& v : values) v = std::uint8_t(rng() & ((1u << c.Bpp) - 1));
        std::size_t at = 0;
        while (at < values.size()) {
            // Runs from nothing to several rows, as the window hands them over.
            const std::uint32_t kind = rng() % 4;
            const std::int32_t longest = kind == 0 ? 3 : kind == 1 ? c.Width + 1 : 3 * c.Width + 7;
            const std::size_t count = std::min<std::size_t>(rng() % std::uint32_t(longest + 1), values.size() - at);
            runs.W.StorePixels(values.data() + at, std::int32_t(count));
            for (std::size_t i = 0; i < count; ++i) single.W.StorePixel(values[at + i]);
            at += count;
            ASSERT_EQ(runs.Bytes, single.Bytes) << c.Width << "x" << c.Height << " after " << at;
            ASSERT_EQ(runs.W.Row, single.W.Row) << c.Width << "x" << c.Height << " after " << at;
            ASSERT_EQ(runs.W.RowsDone, single.W.RowsDone) << c.Width << "x" << c.Height << " after " << at;
            ASSERT_EQ(runs.W.Column, single.W.Column) << c.Width << "x" << c.Height << " after " << at;
            ASSERT_EQ(runs.W.Pass, single.W.Pass) << c.Width << "x" << c.Height << " after " << at;
        }
    }
}

} // namespace
} // namespace kelmora::lzw
