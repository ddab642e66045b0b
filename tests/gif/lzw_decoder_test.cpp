// The LZW decoder: code sizes, how a stream may end, the string table's odd
// corners, pixel layout, interlacing, progress, and malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "LzwTestSupport.h"
#include "gif/LZWInternal.h"

namespace kelmora::lzwtest {
namespace {

const std::string ReadError = "EReadError: Stream read error";
const std::string RanOut = "EInvalidGraphicOperation: Stream read error";
const std::string CodeSize = "EInvalidGraphicOperation: GIF code size not in range 2 to 9";
const std::string Corrupt = "EInvalidGraphicOperation: GIF encoded data is corrupt";

Bytes Head(const Bytes& pixels, std::size_t count) {
    return Bytes(pixels.begin(), pixels.begin() + std::ptrdiff_t(count));
}

// 8-bit pixels of a one-row picture of the stream's pixel count.
DecodeArgs Row8(int width, int depth = 8) { return DecodeArgs{width, 1, 8, depth, false, false}; }

TEST(NextInterlacedRow, VisitsEveryRowOnceInPassOrder) {
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {5, {0, 4, 2, 1, 3}},
        {16, {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
    };
    for (const auto& [height, expected] : cases) {
        std::vector<int> rows;
        std::uint32_t pass = 0;
        for (int row = 0; row < height; row = NextInterlacedRow(row, height, pass)) rows.push_back(row);
        EXPECT_EQ(rows, expected) << "height " << height;
        EXPECT_EQ(pass, 3u) << "height " << height;
    }
}

TEST(DecodeGIFData, AcceptsCodeSizesTwoToNineOnly) {
    for (const bool plain : {false, true}) {
        for (const int size : {1, 2, 9, 10}) {
            const std::uint32_t clear = 1u << size;
            const Bytes stream =
                size >= 2 && size <= 9 ? Codes(size, {clear, 3, clear + 1}) : Bytes{std::uint8_t(size), 1, 0, 0};
            DecodeArgs a = Row8(1);
            a.Plain = plain;
            const Outcome o = Decode(stream, a);
            if (size == 1 || size == 10) {
                EXPECT_EQ(o.Error, CodeSize) << size;
            } else {
                EXPECT_EQ(o.Error, "") << size;
                EXPECT_EQ(o.Pixels[0], 3) << size;
            }
        }
    }
}

// How the data may end, for a 3 x 2 picture (and a width-0 one).
TEST(DecodeGIFData, EndsOfData) {
    struct Case {
        const char* Name;
        Bytes Stream;
        DecodeArgs Args;
        std::string Error;
        Bytes Pixels; // image rows top first; memory is bottom-up
    };
    const DecodeArgs p3x2{3, 2, 8, 8, false, false};
    const DecodeArgs p0x3{0, 3, 8, 8, false, false};
    const std::vector<Case> cases = {
        {"end code before the last row leaves zeros", Codes(2, {4, 1, 2, 3, 5}), p3x2, "", {1, 2, 3, 0, 0, 0}},
        {"no end code with every row filled", Codes(2, {4, 1, 2, 3, 1, 2, 3}), p3x2, "", {1, 2, 3, 1, 2, 3}},
        {"codes after the last row are ignored",
         Codes(2, {4, 1, 2, 3, 3, 2, 1, 1, 1, 1, 5}),
         p3x2,
         "",
         {1, 2, 3, 3, 2, 1}},
        // These fill whole bytes, so no padding bits are read as codes.
        {"data runs out before the last row", Codes(2, {4, 1, 2, 3, 1}), p3x2, RanOut, {1, 2, 3, 1, 0, 0}},
        {"data runs out right after a clear code", Codes(2, {4, 1, 2, 3, 4}), p3x2, RanOut, {1, 2, 3, 0, 0, 0}},
        {"no terminator and no end code",
         CodeStream(2, PackBits(WithWidths(2, {4, 3, 3})), 255, false),
         p3x2,
         RanOut,
         {3, 3, 0, 0, 0, 0}},
        {"empty source", {}, p3x2, ReadError, {0, 0, 0, 0, 0, 0}},
        {"only the code size", {2}, p3x2, RanOut, {0, 0, 0, 0, 0, 0}},
        {"sub-block shorter than its length byte", {2, 9, 0x4C, 0x01}, p3x2, ReadError, {0, 0, 0, 0, 0, 0}},
        // Codes 4, 1, 2, 3, 5 are the bytes 8C 56.
        {"empty sub-blocks are skipped", {2, 0, 1, 0x8C, 0, 0, 1, 0x56, 0}, DecodeArgs{3, 1, 8, 8}, "", {1, 2, 3}},
        {"width 0 counts one row per pixel", Codes(3, {8, 0, 0, 0}), p0x3, "", {}},
        {"width 0 runs out with rows left", Codes(3, {8, 0, 0, 8}), p0x3, RanOut, {}},
    };
    for (const Case& c : cases) {
        for (const bool plain : {false, true}) {
            DecodeArgs a = c.Args;
            a.Plain = plain;
            const Outcome o = Decode(c.Stream, a);
            EXPECT_EQ(o.Error, c.Error) << c.Name;
            Bytes topFirst;
            for (int r = a.Height - 1; r >= 0; --r)
                topFirst.insert(topFirst.end(), o.Pixels.begin() + std::ptrdiff_t(r * StrideOf(a.Width, 8)),
                                o.Pixels.begin() + std::ptrdiff_t(r * StrideOf(a.Width, 8) + std::size_t(a.Width)));
            EXPECT_EQ(topFirst, c.Pixels) << c.Name;
        }
    }
}

// The string table's rules, seen in the pixels of one row.
TEST(DecodeGIFData, StringTable) {
    struct Case {
        const char* Name;
        int CodeSize;
        std::vector<std::uint32_t> Codes;
        int Depth;
        Bytes Pixels;
    };
    const std::vector<Case> cases = {
        // 6 is (1, 2); 8, not yet in the table, is the string of 6 and its first pixel.
        {"code equal to the next free code (KwKwK)", 2, {4, 1, 2, 6, 8, 5}, 2, {1, 2, 1, 2, 1, 2, 1}},
        {"without a leading clear code", 2, {1, 2, 6, 8, 5}, 2, {1, 2, 1, 2, 1, 2, 1}},
        // Codes between the pixel mask and the clear code walk never-written
        // slots: (0, 0).
        {"values cut to a 3-bit depth", 4, {16, 15, 12, 7, 9, 17}, 3, {7, 0, 0, 7, 0, 0}},
        // Back-to-back clears, and a clear right before the end, stand for no pixel.
        {"clear codes back to back", 2, {4, 4, 3, 5}, 2, {3}},
        {"a clear code right before the end code", 2, {4, 1, 4, 5}, 2, {1, 0}},
        {"a clear code resets the width", 2, {4, 1, 1, 1, 1, 4, 2, 3, 5}, 2, {1, 1, 1, 1, 2, 3}},
        // A colour table deeper than the code size: the table still starts at the clear code.
        {"a palette deeper than the code size", 2, {4, 1, 2, 6, 5}, 8, {1, 2, 1, 2}},
        // A code beyond the next free one is taken like KwKwK.
        {"a code past the next free one", 2, {4, 1, 7, 5}, 2, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        for (const bool plain : {false, true}) {
            DecodeArgs a = Row8(int(c.Pixels.size()), c.Depth);
            a.Plain = plain;
            const Outcome o = Decode(Codes(c.CodeSize, c.Codes), a);
            EXPECT_EQ(o.Error, "") << c.Name;
            EXPECT_EQ(Head(o.Pixels, c.Pixels.size()), c.Pixels) << c.Name;
        }
    }
}

// Once slot 4095 is filled codes stay 12 bits and add nothing; the next clear
// code brings back 3-bit codes.
TEST(DecodeGIFData, FullTableWaitsForClearCode) {
    std::vector<std::uint32_t> codes = {4};
    Bytes expected;
    std::mt19937 rng(7);
    for (int i = 0; i < 4091; ++i) { // the first adds nothing; 4090 entries fill 6 to 4095
        codes.push_back(rng() % 4);
        expected.push_back(std::uint8_t(codes.back()));
    }
    // Entry 4095 is the last two roots; with the table full it is a string, not KwKwK.
    codes.push_back(4095);
    expected.push_back(expected[expected.size() - 2]);
    expected.push_back(expected[expected.size() - 2]);
    codes.insert(codes.end(), {3, 2, 4, 1, 1, 6, 5});
    expected.insert(expected.end(), {3, 2, 1, 1, 1, 1});
    const std::vector<Code> packed = WithWidths(2, codes);
    ASSERT_EQ(packed[packed.size() - 7].Width, 12); // 3 after the full table
    ASSERT_EQ(packed[packed.size() - 4].Width, 3);  // 1 after the clear code
    for (const bool plain : {false, true}) {
        DecodeArgs a = Row8(int(expected.size()), 2);
        a.Plain = plain;
        const Outcome o = Decode(CodeStream(2, PackBits(packed)), a);
        EXPECT_EQ(o.Error, "");
        EXPECT_EQ(Head(o.Pixels, expected.size()), expected);
    }
}

TEST(DecodeGIFData, CycleInTableIsCorrupt) {
    // After the clear, 7 lies past the table; 6 and 7 then become each
    // other's prefix, and walking 6 never ends.
    const Bytes stream = Codes(2, {4, 7, 6, 7, 6, 5});
    for (const bool plain : {false, true}) {
        DecodeArgs a = Row8(100, 2);
        a.Plain = plain;
        const Outcome o = Decode(stream, a);
        EXPECT_EQ(o.Error, Corrupt);
        Bytes stored(100, 0);
        for (int i : {0, 3}) stored[std::size_t(i)] = 3;
        EXPECT_EQ(o.Pixels, stored) << "pixels before the failure stay";
    }
}

// The thread keeps its tables from one decode to the next; what earlier
// decodes left there never shows in a later one's pixels.
TEST(DecodeGIFData, AnEarlierDecodeLeavesNothingInTheTable) {
    struct Step {
        Bytes Stream;
        DecodeArgs Args;
    };
    // After the clear, 7 lies past the table; the second 7 then walks slot 7,
    // which this stream never writes and which a fresh table holds as (0, 0).
    const Step walker{Codes(2, {4, 1, 7, 7, 5}), Row8(6)};
    // Entries 6 and 7, then 9 past the table, and 9 again, which walks slot 9.
    const Step walker9{Codes(2, {4, 1, 2, 3, 9, 9, 5}), Row8(8)};
    // Entries 6 to 9 as strings of two and three pixels.
    const Step strings{Codes(2, {4, 1, 2, 6, 8, 5}), Row8(7, 2)};
    // At code size 3 codes 6 and 7 are single pixels, and entry 10 is (6, 7).
    const Step roots{Codes(3, {8, 6, 7, 10, 9}), Row8(4, 3)};
    // Writes slot 7 as (2, 1), and one that writes no slot at all.
    const Step slot7{Codes(2, {4, 3, 2, 1, 3, 2, 1, 5}), Row8(12)};
    const Step noSlot{Codes(2, {4, 1, 5}), Row8(1)};
    // Codes 8 to 15 are single pixels at depth 4 and never-written slots at depth 3.
    const Bytes deepCodes = Codes(4, {16, 15, 12, 7, 9, 17});
    struct Case {
        const char* Name;
        std::vector<Step> Earlier; // on the same thread, in order
        Step Probe;
        Bytes Pixels;
    };
    const std::vector<Case> cases = {
        {"a walk after a decode that wrote slot 7", {slot7}, walker, {1, 1, 1, 0, 0, 1}},
        {"a walk after one that wrote slot 7 and one that wrote less", {slot7, noSlot}, walker, {1, 1, 1, 0, 0, 1}},
        // The walker leaves slots 8 and up clear; the failing decode writes slots 6 to 10.
        {"a walk after a decode that ran out of data",
         {walker, {Codes(2, {4, 3, 2, 1, 3, 2, 1}), Row8(100)}},
         walker9,
         {1, 2, 3, 3, 3, 0, 0, 3}},
        // 15 lies past the table; 6, below the first free code at code size 3, then walks slot 6.
        {"a walk through a fixed code's slot after entries of a smaller code size",
         {strings},
         {Codes(3, {8, 1, 15, 6, 9}), Row8(5, 2)},
         {1, 1, 1, 0, 0}},
        {"fixed codes after entries of a smaller code size", {roots, strings}, roots, {6, 7, 6, 7}},
        {"fixed codes after a deeper colour table",
         {{deepCodes, Row8(6, 4)}},
         {deepCodes, Row8(6, 3)},
         {7, 0, 0, 7, 0, 0}},
    };
    for (const Case& c : cases) {
        for (const bool plain : {false, true}) {
            DecodeArgs probe = c.Probe.Args;
            probe.Plain = plain;
            Outcome fresh;
            std::thread([&] { fresh = Decode(c.Probe.Stream, probe); }).join(); // a thread starts with no tables
            EXPECT_EQ(Head(fresh.Pixels, c.Pixels.size()), c.Pixels) << c.Name;
            Outcome after;
            std::thread([&] {
                for (const Step& e : c.Earlier) Decode(e.Stream, e.Args);
                after = Decode(c.Probe.Stream, probe);
            }).join();
            EXPECT_EQ(after, fresh) << c.Name;
        }
    }
}

// The worked example of LZW.md, checked after each code: the stream cut
// after it (and ended there), decoded with progress reports (the general
// path) and without (the window path). Both make the same entries; only the
// window path records where a string lies in the window (WindowCopy).
TEST(DecodeGIFData, WorkedExampleOfTheDesignNote) {
    struct Entry {
        std::uint16_t Prefix;
        std::uint8_t Suffix;
        std::uint16_t Length;
        std::uint64_t Chunk;
        std::uint16_t Head;
        std::uint32_t At;
    };
    // Code read, then the entry it makes (none for the first code).
    const std::vector<std::pair<std::uint32_t, std::vector<Entry>>> steps = {
        {1, {}},
        {2, {{1, 2, 2, 0x0201, 0, 0}}},
        {6, {{2, 1, 2, 0x0102, 0, 2}}},
        {8, {{6, 1, 3, 0x010201, 0, 3}}},
        {9, {{8, 1, 4, 0x01010201, 0, 5}}},
        {10, {{9, 1, 5, 0x0101010201, 0, 8}}},
        {11, {{10, 1, 6, 0x010101010201, 0, 12}}},
        {12, {{11, 1, 7, 0x01010101010201, 0, 17}}},
        {13, {{12, 1, 8, 0x0101010101010201, 0, 23}}},
        {14, {{13, 1, 9, 0x01, 13, 30}}},
    };
    // Codes 0 to 3 are their own pixel; the clear and end codes' slots read as (0, 0).
    const std::vector<std::pair<std::uint16_t, std::uint64_t>> fixed = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 0}};
    std::vector<std::uint32_t> codes = {4};
    std::vector<Entry> made;
    Bytes pixels; // what the codes so far write
    for (const auto& [code, entries] : steps) {
        codes.push_back(code);
        made.insert(made.end(), entries.begin(), entries.end());
        std::vector<std::uint32_t> ended = codes;
        ended.push_back(5);
        const Bytes stream = Codes(2, ended);
        for (const bool general : {true, false}) {
            const std::string label = "after code " + std::to_string(code) + (general ? ", general" : ", window");
            Bytes area(64, 0);
            TMemoryStream source;
            source.WriteBuffer(stream.data(), stream.size());
            source.SetPosition(0);
            const TGIFProgressProc progress = [](TProgressStage, std::uint8_t, const std::string&) {};
            DecodeGIFData(source, TDIBHeader{64, 1, 8}, false, 2, area.data(), general ? progress : nullptr);
            lzw::TTableSlot s;
            for (std::uint32_t c = 0; c < fixed.size(); ++c) {
                ASSERT_TRUE(lzw::LastTableSlot(c, s));
                EXPECT_EQ(s.Length, fixed[c].first) << label << ", code " << c;
                EXPECT_EQ(s.Chunk, fixed[c].second) << label << ", code " << c;
            }
            for (std::size_t i = 0; i < made.size(); ++i) {
                const Entry& e = made[i];
                const std::uint32_t slot = std::uint32_t(6 + i);
                ASSERT_TRUE(lzw::LastTableSlot(slot, s));
                EXPECT_EQ(s.Prefix, e.Prefix) << label << ", entry " << slot;
                EXPECT_EQ(s.Suffix, e.Suffix) << label << ", entry " << slot;
                EXPECT_EQ(s.Length, e.Length) << label << ", entry " << slot;
                EXPECT_EQ(s.Chunk, e.Chunk) << label << ", entry " << slot;
                EXPECT_EQ(s.Head, e.Head) << label << ", entry " << slot;
                EXPECT_EQ(s.WindowCopy, general ? 0u : e.At) << label << ", entry " << slot;
            }
            if (general) pixels = Head(area, 46);
        }
    }
    EXPECT_EQ(pixels, (Bytes{1, 2, 1, 2, 1, 2, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1,
                             2, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1}))
        << "1, 2, 12, 121, 1211 and so on";
}

// Pixels 1, 0, 1, 1, 0, ... (width 10, two rows) in each bit depth's layout.
TEST(DecodeGIFData, PixelLayoutIsBottomUpMostSignificantFirst) {
    struct Case {
        int Bpp;
        std::vector<std::uint32_t> Row0, Row1;
        Bytes Memory; // bottom row (image row 1) first
    };
    const std::vector<Case> cases = {
        {1, {1, 0, 1, 1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, {0x40, 0x40, 0, 0, 0xB1, 0x80, 0, 0}},
        {4,
         {1, 2, 3, 0, 0, 0, 0, 0, 0, 15},
         {15, 14, 0, 0, 0, 0, 0, 0, 0, 1},
         {0xFE, 0, 0, 0, 0x01, 0, 0, 0, 0x12, 0x30, 0, 0, 0x0F, 0, 0, 0}},
        {8, {1, 2}, {3, 4}, {3, 4, 0, 0, 1, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> codes = {16};
        codes.insert(codes.end(), c.Row0.begin(), c.Row0.end());
        codes.insert(codes.end(), c.Row1.begin(), c.Row1.end());
        const Outcome o = Decode(Codes(4, codes), DecodeArgs{int(c.Row0.size()), 2, c.Bpp, 4, false, false});
        EXPECT_EQ(o.Error, "") << c.Bpp;
        EXPECT_EQ(o.Pixels, c.Memory) << c.Bpp;
    }
}

TEST(DecodeGIFData, InterlacedRowsLandInPassOrder) {
    // Height 5, width 2: stream rows go to image rows 0, 4, 2, 1, 3.
    const std::vector<std::uint32_t> codes = {4, 1, 1, 2, 2, 3, 3, 0, 1, 2, 0};
    for (const int bpp : {8, 4}) {
        const Outcome o = Decode(Codes(2, codes), DecodeArgs{2, 5, bpp, 2, true, false});
        EXPECT_EQ(o.Error, "");
        auto at = [&](int x, int y) {
            const std::uint8_t* row = o.Pixels.data() + std::size_t(4 - y) * StrideOf(2, bpp);
            if (bpp == 8) return int(row[x]);
            return x ? row[0] & 15 : row[0] >> 4;
        };
        const std::vector<std::pair<int, int>> rows = {{1, 1}, {0, 1}, {3, 3}, {2, 0}, {2, 2}}; // image rows 0..4
        for (int y = 0; y < 5; ++y) {
            EXPECT_EQ(at(0, y), rows[std::size_t(y)].first) << "bpp " << bpp << " row " << y;
            EXPECT_EQ(at(1, y), rows[std::size_t(y)].second) << "bpp " << bpp << " row " << y;
        }
    }
}

struct Report {
    TProgressStage Stage;
    int Percent;
    std::string Msg;
    bool operator==(const Report&) const = default;
};

TEST(DecodeGIFData, ProgressStartsRunsOncePerCodeAndEndsOnce) {
    struct Case {
        const char* Name;
        Bytes Stream;
        std::string Error;
        std::vector<Report> Expected; // empty: check the shape only
        bool AbortOnRunning = false;
    };
    constexpr auto S = TProgressStage::psStarting, R = TProgressStage::psRunning, E = TProgressStage::psEnding;
    // One sub-block of 2 bytes in 5: every running report sees 4 / 5.
    const Bytes tiny = Codes(2, {4, 1, 2, 5});
    ASSERT_EQ(tiny.size(), 5u);
    std::vector<std::uint32_t> many = {4};
    for (int i = 0; i < 3000; ++i) many.push_back(std::uint32_t(i % 3));
    many.push_back(5);
    const std::vector<Case> cases = {
        {"one sub-block", tiny, "", {{S, 0, ""}, {R, 80, ""}, {R, 80, ""}, {E, 100, ""}}},
        {"bad code size", {1, 1, 0, 0}, CodeSize, {{S, 0, ""}, {E, 0, "GIF code size not in range 2 to 9"}}},
        {"data runs out", Codes(2, {4, 1}), RanOut, {{S, 0, ""}, {R, 100, ""}, {E, 0, "Stream read error"}}},
        {"aborted by the handler",
         tiny,
         "EAbort: Operation aborted",
         {{S, 0, ""}, {R, 80, ""}, {E, 0, "Operation aborted"}},
         true},
        {"many sub-blocks", CodeStream(2, PackBits(WithWidths(2, many)), 17), "", {}},
    };
    for (const Case& c : cases) {
        for (const bool plain : {false, true}) {
            std::vector<Report> seen;
            const TGIFProgressProc progress = [&](TProgressStage s, std::uint8_t p, const std::string& m) {
                seen.push_back({s, p, m});
                if (c.AbortOnRunning && s == R) throw EAbort();
            };
            DecodeArgs a = Row8(c.Expected.empty() ? 3000 : 4);
            a.Plain = plain;
            const Outcome o = Decode(c.Stream, a, progress);
            EXPECT_EQ(o.Error, c.Error) << c.Name;
            if (!c.Expected.empty()) {
                EXPECT_EQ(seen, c.Expected) << c.Name;
                continue;
            }
            ASSERT_GE(seen.size(), 3u);
            EXPECT_EQ(seen.front(), (Report{S, 0, ""}));
            EXPECT_EQ(seen.back(), (Report{E, 100, ""}));
            // One running report per loop pass (the clear code and the code
            // after it share one), plus starting and ending.
            EXPECT_EQ(seen.size(), many.size()) << "one report per code read in the loop";
            for (std::size_t i = 2; i + 1 < seen.size(); ++i) {
                EXPECT_EQ(seen[i].Stage, R);
                EXPECT_GE(seen[i].Percent, seen[i - 1].Percent);
            }
            EXPECT_EQ(seen[seen.size() - 2].Percent, 99); // before the terminator
        }
    }
}

// The decoding rules step by step, one pixel at a time, as an independent
// check of the decoder's faster paths.
Outcome Reference(const Bytes& s, const DecodeArgs& a) {
    Outcome o;
    const int width = std::max(a.Width, 0), height = std::max(a.Height, 0);
    const std::size_t stride = StrideOf(width, a.Bpp);
    o.Pixels.assign(stride * std::size_t(height), 0);
    std::size_t pos = 0;
    struct Fail {
        std::string What;
    };
    try {
        if (s.empty()) throw Fail{ReadError};
        const int init = s[pos++];
        if (init < 2 || init > 9) throw Fail{CodeSize};
        std::uint8_t buf[260] = {};
        int bitPos = 0, bitLimit = 0, size = init + 1;
        auto read = [&]() -> int {
            while (bitPos + size > bitLimit && pos < s.size()) {
                const int k = bitPos / 8;
                for (int i = 0; i < 3; ++i) buf[i] = buf[k + i];
                bitPos %= 8;
                bitLimit -= 8 * k;
                const int n = s[pos++];
                if (pos + std::size_t(n) > s.size()) {
                    pos = s.size();
                    throw Fail{ReadError};
                }
                for (int i = 0; i < n; ++i) buf[bitLimit / 8 + i] = s[pos++];
                bitLimit += 8 * n;
            }
            if (bitPos + size > bitLimit) return -1;
            int v = 0;
            for (int b = 0; b < size; ++b) v |= ((buf[(bitPos + b) / 8] >> ((bitPos + b) % 8)) & 1) << b;
            bitPos += size;
            return v;
        };
        int col = 0, row = 0, rowsDone = 0;
        std::uint32_t pass = 0;
        auto store = [&](int v) {
            if (row >= height) return;
            if (width > 0) {
                std::uint8_t* r = o.Pixels.data() + std::size_t(height - 1 - row) * stride;
                if (a.Bpp == 8)
                    r[col] = std::uint8_t(v);
                else if (a.Bpp == 4)
                    r[col / 2] = col % 2 ? std::uint8_t(r[col / 2] | v) : std::uint8_t(v << 4);
                else
                    r[col / 8] = std::uint8_t((col % 8 ? r[col / 8] : 0) | (v << (7 - col % 8)));
            }
            if (++col >= width) {
                col = 0;
                ++rowsDone;
                row = a.Interlaced ? NextInterlacedRow(row, height, pass) : row + 1;
            }
        };
        std::vector<int> prefix(4096, 0), suffix(4096, 0);
        const int mask = (1 << a.Depth) - 1, clear = 1 << init, end = clear + 1;
        int next = clear + 2, oldCode = 0, first = 0;
        bool full = false, start = true;
        int code = read();
        while (code != end && code != -1 && row < height) {
            if (code == clear || start) {
                while (code == clear) {
                    size = init + 1;
                    next = clear + 2;
                    code = read();
                }
                if (code == -1 || code == end) break;
                start = false;
                oldCode = code;
                first = code & mask;
                store(first);
                full = false;
            } else {
                std::vector<int> stack;
                int c = code;
                if (c >= next) {
                    stack.push_back(first);
                    c = oldCode;
                }
                while (c > std::min(mask, clear - 1)) {
                    if (stack.size() >= 4097) throw Fail{Corrupt};
                    stack.push_back(suffix[std::size_t(c)]);
                    c = prefix[std::size_t(c)];
                }
                if (stack.size() >= 4097) throw Fail{Corrupt};
                first = c & mask;
                stack.push_back(first);
                for (auto it = stack.rbegin(); it != stack.rend(); ++it) store(*it);
                if (!full) {
                    prefix[std::size_t(next)] = oldCode;
                    suffix[std::size_t(next)] = first;
                    if (++next >= (1 << size)) {
                        if (size == 12)
                            full = true;
                        else
                            ++size;
                    }
                }
                oldCode = code;
            }
            code = read();
        }
        if (code == -1 && row < height) throw Fail{RanOut};
        o.Rows = std::min(height, rowsDone + (col > 0 ? 1 : 0));
    } catch (const Fail& f) {
        o.Error = f.What;
    }
    o.EndPos = std::int64_t(pos);
    return o;
}

// Random, truncated and damaged code streams: both stream kinds agree with
// the step-by-step rules on pixels, error and final position, and nothing
// reads or writes out of bounds (the suite runs under the sanitizers).
// A code size above the colour depth: a first code between the pixels and
// the clear code is stored as its masked pixel, so the KwKwK string after it
// is not what its entry holds, and no later string may be copied from it.
// Every path (with and without progress reports, packed or at 8 bits) gives
// the reference's pixels, up to where the damaged stream fails.
TEST(DecodeGIFData, KwKwKAfterAFirstCodePastTheDepthIsNoCopy) {
    const Bytes stream = {0x04, 0x13, 0xf0, 0x90, 0x49, 0xa9, 0x43, 0x0a, 0xf5, 0x01, 0x99, 0xac, 0xf5,
                          0xe2, 0x79, 0x42, 0x1d, 0xd6, 0x66, 0x81, 0xe2, 0x41, 0x6e, 0xe2, 0x06};
    for (const int bpp : {4, 8}) {
        DecodeArgs a;
        a.Width = 10;
        a.Height = 8;
        a.Bpp = bpp;
        a.Depth = 3;
        const Outcome expected = Reference(stream, a);
        const Outcome reported = Decode(stream, a, [](TProgressStage, std::uint8_t, const std::string&) {});
        EXPECT_EQ(reported, expected) << bpp;
        EXPECT_EQ(Decode(stream, a), expected) << bpp;
    }
}

// The whole stream decodes to picture from both stream kinds; cut at each of
// cuts, or with the byte there flipped, it decodes as the general path (taken
// with progress reports) decodes it.
void ExpectAsTheGeneralPath(const Bytes& stream, const DecodeArgs& a, const Bytes& picture,
                            std::initializer_list<std::size_t> cuts, std::uint8_t flip, int label) {
    const auto general = [](TProgressStage, std::uint8_t, const std::string&) {};
    DecodeArgs plain = a;
    plain.Plain = true;
    const Outcome whole = Decode(stream, a);
    EXPECT_EQ(whole.Error, "") << label;
    EXPECT_EQ(whole.Pixels, picture) << label;
    EXPECT_EQ(Decode(stream, plain), whole) << label;
    for (const std::size_t cut : cuts) {
        Bytes damaged(stream.begin(), stream.begin() + std::ptrdiff_t(cut));
        const Outcome expected = Decode(damaged, a, general);
        EXPECT_EQ(Decode(damaged, a), expected) << label << " cut at " << cut;
        EXPECT_EQ(Decode(damaged, plain), expected) << label << " cut at " << cut;
        damaged = stream;
        damaged[cut] ^= flip;
        EXPECT_EQ(Decode(damaged, a), Decode(damaged, a, general)) << label << " flipped at " << cut;
    }
}

// Frames far larger than the output the decoder keeps in stream order before
// it goes to the rows: a picture of runs and noise comes back as it was
// encoded, interlaced or not, and a stream cut short or damaged leaves what
// the general path (taken with progress reports) leaves, whichever stream
// kind it comes from. The widest rows outgrow that output one by one, so
// strings are copied across its refills.
TEST(DecodeGIFData, LargeFramesDecodeAsTheGeneralPathDoes) {
    struct Case {
        int Width, Height, Bpp;
        bool Interlaced;
        std::uint32_t Noise; // one pixel in Noise is random, 0: none
    };
    const auto general = [](TProgressStage, std::uint8_t, const std::string&) {};
    for (const Case& c : {Case{1000, 700, 4, false, 64}, Case{999, 701, 4, true, 64}, Case{2003, 300, 1, false, 64},
                          Case{2000, 301, 1, true, 64}, Case{140000, 6, 4, false, 0}, Case{270000, 5, 1, true, 0},
                          Case{1001, 600, 8, false, 16}, Case{997, 603, 8, true, 3}, Case{300000, 3, 8, false, 0}}) {
        const DecodeArgs a{c.Width, c.Height, c.Bpp, c.Bpp, c.Interlaced, false};
        std::mt19937 rng(std::uint32_t(c.Width * 7 + c.Height));
        Bytes picture(StrideOf(c.Width, c.Bpp) * std::size_t(c.Height), 0);
        const int mask = (1 << c.Bpp) - 1;
        for (int y = 0; y < c.Height; ++y) {
            std::uint8_t* row = picture.data() + std::size_t(c.Height - 1 - y) * StrideOf(c.Width, c.Bpp);
            for (int x = 0; x < c.Width; ++x) {
                // Even rows: one pattern shifted along; odd rows: another one.
                int v = (y % 2 == 0 ? (x + 5 * y) / (3 + y % 11) : x / 500 + y / 5) & mask;
                if (c.Noise && rng() % c.Noise == 0) v = int(rng()) & mask;
                row[x * c.Bpp / 8] |= std::uint8_t(v << (8 - c.Bpp - x * c.Bpp % 8));
            }
        }
        TMemoryStream encoded;
        EncodeLZW(encoded, TDIBHeader{c.Width, c.Height, c.Bpp}, c.Interlaced, nullptr, picture.data());
        Bytes stream(encoded.GetSize());
        encoded.SetPosition(0);
        encoded.ReadBuffer(stream.data(), stream.size());

        ExpectAsTheGeneralPath(stream, a, picture, {stream.size() / 3, stream.size() * 3 / 4}, 0x24, c.Width);
        // Read as a frame one pixel narrower and two rows taller, the end code
        // comes in the middle of a row, long after the first rows were packed.
        DecodeArgs longer = a;
        longer.Width = c.Width - 1;
        longer.Height = c.Height + 2;
        EXPECT_EQ(Decode(stream, longer), Decode(stream, longer, general)) << c.Width << " ends mid-row";
    }
}

// The code stream of a frame's pixels (one byte each, in stream order) from
// an encoder that sends a clear code only before pixel clearAt (0: never):
// once its table is full, every later string comes from that table.
Bytes EncodeWithoutClear(const Bytes& pixels, int initialCodeSize, std::size_t clearAt = 0) {
    constexpr std::uint32_t TableCodes = 4096; // 12-bit codes
    const std::uint32_t clear = 1u << initialCodeSize;
    std::vector<std::int32_t> entries(std::size_t(TableCodes) * 256, -1); // (code, pixel) -> code
    std::vector<std::uint32_t> codes;
    std::uint32_t next = clear + 2;
    std::int32_t current = pixels.empty() ? -1 : pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        if (i == clearAt) {
            codes.push_back(std::uint32_t(current));
            codes.push_back(clear);
            std::fill(entries.begin(), entries.end(), -1);
            next = clear + 2;
            current = pixels[i];
            continue;
        }
        std::int32_t& entry = entries[std::size_t(current) * 256 + pixels[i]];
        if (entry >= 0) {
            current = entry;
            continue;
        }
        codes.push_back(std::uint32_t(current));
        if (next < TableCodes) entry = std::int32_t(next++);
        current = pixels[i];
    }
    if (current >= 0) codes.push_back(std::uint32_t(current));
    codes.push_back(clear + 1);
    return Codes(initialCodeSize, codes);
}

// Frames many times the output the decoder keeps in stream order, whose
// table fills early and stays full: strings of that table are copied from
// output that has long moved on, across many refills of it, after the first
// codes chose how to copy (single pixels, long strings, or neither). Whole,
// cut or damaged, every stream decodes as the general path decodes it.
TEST(DecodeGIFData, ATableFullToTheFramesEndDecodesAsTheGeneralPathDoes) {
    struct Case {
        int Width, Height, Bpp;
        bool Interlaced;
        int Picture; // 0: noise, 1: diagonal bands, 2: bands with one pixel in 64 random,
                     // 3: noise up to a clear code, bands after it
    };
    for (const Case& c : {Case{800, 700, 8, false, 0}, Case{801, 700, 8, true, 1}, Case{900, 700, 8, false, 2},
                          Case{1000, 600, 4, true, 0}, Case{1200, 500, 4, false, 1}, Case{1100, 600, 4, false, 2},
                          Case{1600, 500, 1, false, 1}, Case{1601, 500, 1, true, 2}, Case{3, 200000, 8, false, 2},
                          Case{1000, 700, 8, false, 3}}) {
        std::mt19937 rng(std::uint32_t(c.Width + c.Height));
        const int mask = (1 << c.Bpp) - 1;
        const std::size_t stride = StrideOf(c.Width, c.Bpp);
        Bytes picture(stride * std::size_t(c.Height), 0), streamOrder;
        std::uint32_t pass = 0;
        for (int y = 0; y < c.Height; y = c.Interlaced ? NextInterlacedRow(y, c.Height, pass) : y + 1) {
            std::uint8_t* row = picture.data() + std::size_t(c.Height - 1 - y) * stride;
            for (int x = 0; x < c.Width; ++x) {
                int v = c.Picture == 0 ? int(rng()) : (x + 3 * y) / 11 + (x / 40) * (y / 30);
                if ((c.Picture == 2 && rng() % 64 == 0) || (c.Picture == 3 && y < 10)) v = int(rng());
                v &= mask;
                row[x * c.Bpp / 8] |= std::uint8_t(v << (8 - c.Bpp - x * c.Bpp % 8));
                streamOrder.push_back(std::uint8_t(v));
            }
        }
        const DecodeArgs a{c.Width, c.Height, c.Bpp, c.Bpp, c.Interlaced, false};
        const Bytes stream =
            EncodeWithoutClear(streamOrder, std::max(c.Bpp, 2), c.Picture == 3 ? std::size_t(c.Width) * 10 : 0);
        ExpectAsTheGeneralPath(stream, a, picture, {stream.size() / 5, stream.size() / 2, stream.size() - 3}, 0x11,
                               c.Width);
    }
}

TEST(DecodeGIFData, MalformedInputDecodesOrFailsCleanly) {
    std::mt19937 rng(20261222);
    auto pick = [&](int n) { return int(rng() % std::uint32_t(n)); };
    int failures = 0, successes = 0;
    for (int iter = 0; iter < 6000; ++iter) {
        DecodeArgs a;
        const int bpps[] = {1, 4, 8};
        a.Bpp = bpps[pick(3)];
        a.Depth = 1 + pick(8);
        a.Width = pick(6) == 0 ? 0 : 1 + pick(40);
        a.Height = pick(10) == 0 ? 0 : 1 + pick(20);
        a.Interlaced = pick(2) == 1;
        const int init = pick(8) == 0 ? pick(12) : 2 + pick(8);
        Bytes stream;
        switch (pick(3)) {
            case 0: { // random bytes after the code size
                stream.push_back(std::uint8_t(init));
                const int n = pick(300);
                for (int i = 0; i < n; ++i) stream.push_back(std::uint8_t(rng()));
                break;
            }
            default: { // codes of random values with the right widths, damaged
                const std::uint32_t clear = 1u << std::min(init, 9);
                std::vector<std::uint32_t> codes;
                if (pick(4) != 0) codes.push_back(clear);
                const int n = pick(a.Width * a.Height + 200);
                std::uint32_t next = clear + 2;
                for (int i = 0; i < n; ++i) {
                    const int kind = pick(20);
                    std::uint32_t v;
                    if (kind < 12)
                        v = std::uint32_t(pick(int(clear))); // root
                    else if (kind < 17)
                        v = std::uint32_t(pick(int(std::min(next, 4096u)))); // known
                    else if (kind < 18)
                        v = clear;
                    else
                        v = std::uint32_t(pick(4096)); // anything
                    codes.push_back(v);
                    next = v == clear ? clear + 2 : next + 1;
                }
                if (pick(2)) codes.push_back(clear + 1);
                std::vector<Code> packed = WithWidths(std::min(std::max(init, 2), 9), codes);
                for (Code& c : packed) c.Value &= (1u << c.Width) - 1;
                Bytes data = PackBits(packed);
                for (int flips = pick(3); flips > 0 && !data.empty(); --flips)
                    data[std::size_t(pick(int(data.size())))] ^= std::uint8_t(1u << pick(8));
                stream = CodeStream(init, data, std::size_t(1 + pick(255)), pick(4) != 0);
                if (pick(3) == 0 && !stream.empty()) stream.resize(std::size_t(pick(int(stream.size()) + 1)));
                for (int extra = pick(4) == 0 ? pick(10) : 0; extra > 0; --extra) stream.push_back(std::uint8_t(rng()));
                break;
            }
        }
        const Outcome expected = Reference(stream, a);
        (expected.Error.empty() ? successes : failures)++;
        for (const bool plain : {false, true}) {
            a.Plain = plain;
            const Outcome o = Decode(stream, a);
            ASSERT_EQ(o.Error, expected.Error) << "case " << iter << (plain ? " plain" : " memory");
            ASSERT_EQ(o.Pixels, expected.Pixels) << "case " << iter << (plain ? " plain" : " memory");
            ASSERT_EQ(o.EndPos, expected.EndPos) << "case " << iter << (plain ? " plain" : " memory");
            ASSERT_EQ(o.Rows, expected.Rows) << "case " << iter << (plain ? " plain" : " memory");
        }
    }
    EXPECT_GT(successes, 500);
    EXPECT_GT(failures, 500);
}

} // namespace
} // namespace kelmora::lzwtest
