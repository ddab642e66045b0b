// The LZW encoder that may code each pixel as either of two indices: what it
// writes decodes, through the decoder, to one of the two at every pixel (the
// ones it reports), across table clears, full tables kept and code widths, and the choice
// makes the data shorter where one of the choices repeats.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "LzwTestSupport.h"

namespace kelmora::lzwtest {
namespace {

struct Choosing {
    Bytes Data, Chosen, Decoded; // decoded top-down, one byte per pixel
    std::string Error;
};

Choosing EncodeAndDecode(const Bytes& indices, const Bytes& alternates, int width, int height, int tableBits,
                         bool keepFullTable = false) {
    Choosing c;
    TMemoryStream out;
    c.Chosen.assign(indices.size(), 0);
    EncodeLZWChoosing(out, indices.data(), alternates.data(), width, height, tableBits, c.Chosen.data(), nullptr,
                      keepFullTable);
    c.Data = out.Bytes();
    const Outcome o = Decode(c.Data, DecodeArgs{width, height, 8, tableBits, false, false});
    c.Error = o.Error;
    for (int y = height - 1; y >= 0; --y)
        c.Decoded.insert(c.Decoded.end(), o.Pixels.begin() + std::ptrdiff_t(StrideOf(width, 8) * std::size_t(y)),
                         o.Pixels.begin() + std::ptrdiff_t(StrideOf(width, 8) * std::size_t(y) + std::size_t(width)));
    return c;
}

TEST(EncodeLZWChoosing, DecodesToOneOfTheChoicesEverywhere) {
    std::mt19937 rng(21);
    // Sizes past a table clear (one value: a code per pixel count) and widths of every code size.
    const std::vector<std::pair<int, int>> sizes = {{1, 1}, {53, 1}, {33, 17}, {300, 200}, {1000, 200}};
    for (const int bits : {1, 2, 4, 8}) {
        const std::uint32_t colours = 1u << bits;
        for (const auto& [w, h] : sizes) {
            for (const int freedom : {0, 1, 3}) { // none, every pixel, one in three
                const std::size_t n = std::size_t(w) * std::size_t(h);
                Bytes indices(n), alternates(n);
                std::uint32_t value = 0;
                for (std::size_t p = 0; p < n; ++p) {
                    if (rng() % 4 == 0) value = rng() % colours; // runs, so strings grow
                    indices[p] = std::uint8_t(value);
                    const bool free = freedom != 0 && rng() % std::uint32_t(freedom) == 0;
                    alternates[p] = free ? std::uint8_t(rng() % colours) : indices[p];
                }
                for (const bool keep : {false, true}) { // the full table cleared or kept
                    const Choosing c = EncodeAndDecode(indices, alternates, w, h, bits, keep);
                    ASSERT_EQ(c.Error, "") << bits << " bits " << w << "x" << h << " " << keep;
                    ASSERT_TRUE(c.Decoded == c.Chosen) << bits << " bits " << w << "x" << h << " " << keep;
                    for (std::size_t p = 0; p < n; ++p)
                        ASSERT_TRUE(c.Chosen[p] == indices[p] || c.Chosen[p] == alternates[p]) << p;
                    if (freedom == 0) {
                        ASSERT_TRUE(c.Chosen == indices);
                    }
                }
            }
        }
    }
}

TEST(EncodeLZWChoosing, ChoicesThatRepeatMakeShorterData) {
    // Noise whose pixels may be 0 (preferred on a tie) but for one in four:
    // the coder finds the runs of 0 it allows.
    std::mt19937 rng(7);
    const int w = 200, h = 100;
    Bytes indices(std::size_t(w) * h), alternates(indices.size());
    for (std::size_t p = 0; p < indices.size(); ++p) {
        alternates[p] = std::uint8_t(rng() % 256);
        indices[p] = p % 4 ? 0 : alternates[p];
    }
    const Choosing free = EncodeAndDecode(indices, alternates, w, h, 8);
    const Choosing fixed = EncodeAndDecode(alternates, alternates, w, h, 8);
    EXPECT_EQ(free.Error, "");
    EXPECT_LT(free.Data.size() * 10, fixed.Data.size() * 6);
}

TEST(EncodeLZWChoosing, RefusesIndicesTheTableCannotHold) {
    const Bytes indices = {0, 1, 2}, alternates = {0, 4, 2};
    TMemoryStream out;
    EXPECT_THROW(EncodeLZWChoosing(out, indices.data(), alternates.data(), 3, 1, 2), EInvalidGraphicOperation);
    EXPECT_THROW(EncodeLZWChoosing(out, indices.data(), indices.data(), 0, 1, 2), EInvalidGraphicOperation);
}

} // namespace
} // namespace kelmora::lzwtest
