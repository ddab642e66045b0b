// The LZW encoder: exact bytes of tiny pictures, table resets, sub-block
// layout, progress, and round trips through the decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LzwTestSupport.h"

namespace kelmora::lzwtest {
namespace {

Bytes Encode(const Bytes& Bits, int width, int height, int bpp, bool Interlaced = false,
             const TGIFProgressProc& Progress = nullptr) {
    TMemoryStream out;
    EncodeLZW(out, TDIBHeader{width, height, bpp}, Interlaced, Progress, Bits.empty() ? nullptr : Bits.data());
    return out.Bytes();
}

TEST(EncodeLZW, TinyPicturesEncodeExactly) {
    struct Case {
        const char* Name;
        int Width, Height, Bpp;
        Bytes Bits, Expected;
    };
    const std::vector<Case> cases = {
        // 9-bit codes 256 (clear), 255, 257 (end)
        {"8-bit pixel 255", 1, 1, 8, {255, 0, 0, 0}, {0x08, 0x04, 0x00, 0xFF, 0x05, 0x04, 0x00}},
        // 3-bit codes 4, 1, 5
        {"1-bit pixel 1", 1, 1, 1, {0x80, 0, 0, 0}, {0x02, 0x02, 0x4C, 0x01, 0x00}},
        // 5-bit codes 16, 5, 17
        {"4-bit pixel 5", 1, 1, 4, {0x50, 0, 0, 0}, {0x04, 0x02, 0xB0, 0x44, 0x00}},
        // no pixel at all: the prefix is still 0 and is written
        {"width 0", 0, 1, 8, {}, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
        {"height 0", 5, 0, 8, {}, {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00}},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.Bits, c.Width, c.Height, c.Bpp), c.Expected) << c.Name;
}

// The encoder's choices written out once more, step for step and without any
// of its speed-ups: hash (c + 3) * 301, then ((c + length + 4) * hash) mod
// 17777 with linear probing; a clear after code 4094; codes packed through a
// 260-byte buffer flushed at 2040 bits.
Bytes StepByStepEncode(const Bytes& Bits, int width, int height, int bpp, bool Interlaced) {
    struct Entry {
        std::uint16_t Prefix = 0, Code = 0;
        std::uint8_t Suffix = 0;
    };
    const int initial = bpp == 1 ? 2 : bpp;
    const std::uint32_t clear = 1u << initial, end = clear + 1;
    std::vector<Entry> pool(4096);
    std::vector<int> slots(17777, -1);
    Bytes out{std::uint8_t(initial)};
    std::uint8_t buffer[260] = {};
    int bitPos = 0, codeSize = initial + 1;
    std::uint32_t codeLimit = 1u << codeSize, last = end;
    auto put = [&](std::uint32_t code) {
        const std::uint32_t shifted = code << (bitPos % 8);
        const int at = bitPos / 8;
        buffer[at] |= std::uint8_t(shifted);
        buffer[at + 1] = std::uint8_t(shifted >> 8);
        buffer[at + 2] = std::uint8_t(shifted >> 16);
        bitPos += codeSize;
        if (bitPos >= 2040) {
            out.push_back(255);
            out.insert(out.end(), buffer, buffer + 255);
            buffer[0] = buffer[255];
            buffer[1] = buffer[256];
            std::fill(buffer + 2, buffer + 257, 0);
            bitPos -= 2040;
        }
    };
    put(clear);
    const std::size_t stride = StrideOf(width, bpp);
    std::uint32_t prefix = 0;
    int length = 0;
    std::int32_t hash = 0;
    std::uint32_t pass = 0;
    for (int row = 0; row < height && width > 0;) {
        const std::uint8_t* line = Bits.data() + std::size_t(height - 1 - row) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t c = bpp == 8   ? line[x]
                                   : bpp == 4 ? std::uint8_t(x % 2 == 0 ? line[x / 2] >> 4 : line[x / 2] & 0x0F)
                                              : std::uint8_t((line[x / 8] >> (7 - x % 8)) & 1);
            if (++length == 1) {
                prefix = c;
                hash = (c + 3) * 301;
                continue;
            }
            hash = ((c + length + 4) * hash) % 17777;
            while (slots[std::size_t(hash)] >= 0 && !(pool[std::size_t(slots[std::size_t(hash)])].Prefix == prefix &&
                                                      pool[std::size_t(slots[std::size_t(hash)])].Suffix == c))
                hash = (hash + 1) % 17777;
            if (slots[std::size_t(hash)] >= 0) {
                prefix = pool[std::size_t(slots[std::size_t(hash)])].Code;
                continue;
            }
            put(prefix);
            ++last;
            slots[std::size_t(hash)] = int(last);
            pool[last] = Entry{std::uint16_t(prefix), std::uint16_t(last), c};
            prefix = c;
            hash = (c + 3) * 301;
            length = 1;
            if (last >= codeLimit) {
                codeLimit *= 2;
                ++codeSize;
            } else if (last >= 4094) {
                put(prefix);
                put(clear);
                length = 0;
                last = end;
                codeSize = initial + 1;
                codeLimit = 1u << codeSize;
                std::fill(slots.begin(), slots.end(), -1);
            }
        }
        row = Interlaced ? NextInterlacedRow(row, height, pass) : row + 1;
    }
    put(prefix);
    put(end);
    const int n = (bitPos + 7) / 8;
    if (n > 0) {
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), buffer, buffer + n);
    }
    out.push_back(0);
    return out;
}

// Multi-colour pictures, byte for byte: every table match the encoder makes
// or misses shows in the bytes. Large enough for 12-bit codes and clears.
TEST(EncodeLZW, BytesFollowTheEncodingRulesStepByStep) {
    // Run: pixels in a row of the pattern; at 1 few pixels repeat the one
    // before them (as in photographs), at 3 more than half do. Width 1:
    // every pixel ends its row, so table resets fall on row ends too.
    struct Case {
        int Width, Height, Bpp;
        bool Interlaced;
        int Colors, Run;
    } cases[] = {{7, 5, 4, false, 6, 3},      {37, 23, 1, true, 2, 3},     {61, 29, 4, true, 16, 3},
                 {120, 90, 8, false, 256, 3}, {200, 150, 8, false, 5, 3},  {300, 200, 8, true, 256, 1},
                 {1, 9000, 8, false, 256, 1}, {1, 20000, 4, false, 16, 1}, {3, 9000, 1, false, 2, 1}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height << " at " << c.Bpp);
        const std::size_t stride = StrideOf(c.Width, c.Bpp);
        Bytes bits(stride * std::size_t(c.Height), 0);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) {
                // Runs and repeats, so strings grow long as well as short.
                const std::uint8_t v =
                    std::uint8_t(rng() % (3 * c.Run) == 0 ? rng() % c.Colors : (x / c.Run + y) % c.Colors);
                std::uint8_t& byte = bits[std::size_t(y) * stride + std::size_t(x * c.Bpp / 8)];
                if (c.Bpp == 8)
                    byte = v;
                else if (c.Bpp == 4)
                    byte |= std::uint8_t(x % 2 == 0 ? v << 4 : v);
                else
                    byte |= std::uint8_t(v << (7 - x % 8));
            }
        EXPECT_EQ(Encode(bits, c.Width, c.Height, c.Bpp, c.Interlaced),
                  StepByStepEncode(bits, c.Width, c.Height, c.Bpp, c.Interlaced));
    }
    // Worked by hand: 4-bit, 3 x 1, pixels 1 1 1. Codes of 5 bits: 16 (clear),
    // 1 (and "1 1" becomes 18), 18 for the last two pixels, 17 (end). Packed
    // from the low bit: 0x30 (16 | 1 << 5), 0xC8 (18 << 2 | 1 << 7), 0x08.
    EXPECT_EQ(Encode({0x11, 0x10, 0, 0}, 3, 1, 4), (Bytes{0x04, 0x03, 0x30, 0xC8, 0x08, 0x00}));
}

TEST(EncodeLZW, InitialCodeSizeFollowsBitDepth) {
    for (const auto& [bpp, size] : std::vector<std::pair<int, int>>{{1, 2}, {4, 4}, {8, 8}}) {
        const Bytes out = Encode(Bytes(4 * 3, 0x11), 3, 3, bpp);
        ASSERT_EQ(out[0], size);
        const std::vector<Code> codes = ParseCodes(size, JoinBlocks(out));
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.front().Value, 1u << size) << "starts with the clear code";
        EXPECT_EQ(codes.front().Width, size + 1);
        EXPECT_EQ(codes.back().Value, (1u << size) + 1) << "ends with the end code";
    }
}

// One colour fills the table: right after code 4094 is assigned come the
// pixel's 12-bit code and a 12-bit clear code, then codes are 9 bits again.
TEST(EncodeLZW, FullTableIsClearedAfterCode4094) {
    const int width = 4000, height = 2000; // more than enough strings of one pixel value
    const Bytes bits(std::size_t(width) * height, 7);
    const Bytes out = Encode(bits, width, height, 8);
    const std::vector<Code> codes = ParseCodes(8, JoinBlocks(out));
    std::vector<std::size_t> clears;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i].Value == 256) clears.push_back(i);
    ASSERT_GE(clears.size(), 2u);
    EXPECT_EQ(clears[0], 0u);
    // Codes 258 to 4094 are assigned with one code each, then the pixel itself.
    EXPECT_EQ(clears[1], 1u + (4094 - 258 + 1) + 1);
    EXPECT_EQ(codes[clears[1] - 1].Value, 7u);
    EXPECT_EQ(codes[clears[1] - 1].Width, 12);
    EXPECT_EQ(codes[clears[1]].Width, 12);
    EXPECT_EQ(codes[clears[1] + 1].Width, 9);
    Outcome o = Decode(out, DecodeArgs{width, height, 8, 8, false, false});
    EXPECT_EQ(o.Error, "");
    EXPECT_TRUE(o.Pixels == bits);
}

// Every sub-block but the last holds 255 bytes, the last holds what is left,
// and codes that end exactly on a 255-byte boundary get no partial block.
TEST(EncodeLZW, SubBlocksAre255BytesAndTheRest) {
    std::mt19937 rng(5);
    Bytes bits(StrideOf(3000, 1), 0);
    for (int x = 0; x < 3000; ++x) bits[std::size_t(x / 8)] |= std::uint8_t((rng() & 1) << (7 - x % 8));
    int exactEnds = 0;
    for (int n = 1; n <= 3000; ++n) {
        // The first n pixels of one row (the encoder reads no further).
        const Bytes out = Encode(bits, n, 1, 1);
        std::vector<int> lengths;
        const Bytes data = JoinBlocks(out, &lengths);
        std::int64_t used = 0;
        ParseCodes(2, data, &used);
        ASSERT_EQ(std::int64_t(data.size()), (used + 7) / 8) << n;
        ASSERT_EQ(lengths.back(), 0) << n;
        for (std::size_t i = 0; i + 2 < lengths.size(); ++i) ASSERT_EQ(lengths[i], 255) << n;
        ASSERT_GT(lengths[lengths.size() - 2], 0) << n;
        ASSERT_EQ(out.size(), 1 + lengths.size() + data.size()) << n << ": nothing after the terminator";
        if (used % 2040 == 0) ++exactEnds;
    }
    EXPECT_GT(exactEnds, 0) << "no width ended on a sub-block boundary";
}

// Pixels of width x height in bpp, rows padded with zeros, values in 0..2^bpp-1.
Bytes RandomPicture(std::mt19937& rng, int width, int height, int bpp, int colours) {
    Bytes bits(StrideOf(width, bpp) * std::size_t(height), 0);
    std::uint32_t value = 0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bits.data() + std::size_t(y) * StrideOf(width, bpp);
        for (int x = 0; x < width; ++x) {
            if (rng() % 4 == 0) value = rng() % std::uint32_t(colours); // runs, so strings grow
            if (bpp == 8)
                row[x] = std::uint8_t(value);
            else if (bpp == 4)
                row[x / 2] |= std::uint8_t(value << (x % 2 ? 0 : 4));
            else
                row[x / 8] |= std::uint8_t(value << (7 - x % 8));
        }
    }
    return bits;
}

TEST(EncodeLZW, RoundTripsThroughDecoder) {
    std::mt19937 rng(99);
    const std::vector<std::pair<int, int>> sizes = {{1, 1}, {1, 37}, {53, 1}, {7, 9}, {33, 17}, {300, 200}};
    for (const int bpp : {1, 4, 8}) {
        for (const bool interlaced : {false, true}) {
            for (const auto& [w, h] : sizes) {
                for (const int colours : {1 << bpp, 2}) {
                    const Bytes bits = RandomPicture(rng, w, h, bpp, colours);
                    const Bytes out = Encode(bits, w, h, bpp, interlaced);
                    for (const bool plain : {false, true}) {
                        const Outcome o = Decode(out, DecodeArgs{w, h, bpp, bpp, interlaced, plain});
                        ASSERT_EQ(o.Error, "") << bpp << " " << w << "x" << h;
                        ASSERT_TRUE(o.Pixels == bits)
                            << bpp << " bpp " << w << "x" << h << (interlaced ? " interlaced" : "");
                        ASSERT_EQ(o.EndPos, std::int64_t(out.size()) - 1) << "stops before the terminator";
                    }
                }
            }
        }
    }
}

struct Report {
    TProgressStage Stage;
    int Percent;
    std::string Msg;
    bool operator==(const Report&) const = default;
};

// A stream that accepts limit bytes and then refuses.
class FullStream : public TMemoryStream {
public:
    explicit FullStream(std::size_t limit) : FLimit(limit) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        if (std::size_t(GetSize()) + count > FLimit) return 0;
        return TMemoryStream::Write(buffer, count);
    }

private:
    std::size_t FLimit;
};

TEST(EncodeLZW, ProgressFollowsRowsAndEndsOnce) {
    constexpr auto S = TProgressStage::psStarting, R = TProgressStage::psRunning, E = TProgressStage::psEnding;
    std::vector<Report> seen;
    const TGIFProgressProc record = [&](TProgressStage s, std::uint8_t p, const std::string& m) {
        seen.push_back({s, p, m});
    };
    const Bytes bits(4 * 9, 0);
    // Interlaced height 9: rows 0, 8 | 4 | 2, 6 | 1, 3, 5, 7; each report is the next row's share.
    Encode(bits, 3, 9, 8, true, record);
    EXPECT_EQ(seen, (std::vector<Report>{{S, 0, ""},
                                         {R, 88, ""},
                                         {R, 44, ""},
                                         {R, 22, ""},
                                         {R, 66, ""},
                                         {R, 11, ""},
                                         {R, 33, ""},
                                         {R, 55, ""},
                                         {R, 77, ""},
                                         {R, 100, ""},
                                         {E, 100, ""}}));
    seen.clear();
    // Height 2 interlaced ends on row 3: still 100, not 150.
    Encode(bits, 3, 2, 8, true, record);
    EXPECT_EQ(seen, (std::vector<Report>{{S, 0, ""}, {R, 50, ""}, {R, 100, ""}, {E, 100, ""}}));
    seen.clear();
    Encode(bits, 3, 4, 8, false, record);
    EXPECT_EQ(seen,
              (std::vector<Report>{{S, 0, ""}, {R, 25, ""}, {R, 50, ""}, {R, 75, ""}, {R, 100, ""}, {E, 100, ""}}));

    // A failing write and an abort from the handler both end once with 0 and the message.
    seen.clear();
    const Bytes big(std::size_t(256) * 256, 0);
    Bytes noise(big.size());
    std::mt19937 rng(3);
    for (auto& b : noise) b = std::uint8_t(rng());
    FullStream full(100);
    EXPECT_THROW(EncodeLZW(full, TDIBHeader{256, 256, 8}, false, record, noise.data()), EWriteError);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), (Report{E, 0, "Stream write error"}));
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [&](const Report& r) { return r.Stage == E; }), 1);

    seen.clear();
    const TGIFProgressProc abortAtHalf = [&](TProgressStage s, std::uint8_t p, const std::string& m) {
        seen.push_back({s, p, m});
        if (s == R && p >= 50) throw EAbort();
    };
    TMemoryStream out;
    EXPECT_THROW(EncodeLZW(out, TDIBHeader{3, 4, 8}, false, abortAtHalf, bits.data()), EAbort);
    EXPECT_EQ(seen, (std::vector<Report>{{S, 0, ""}, {R, 25, ""}, {R, 50, ""}, {E, 0, "Operation aborted"}}));
}

} // namespace
} // namespace kelmora::lzwtest
