#pragma once
// A small recipe builder for GIF test fixtures: screen, global table,
// extensions and frames with these indices, so the bytes that matter are
// visible in the test. Frame pixels are encoded with our own EncodeLZW; a
// frame may instead carry its code stream verbatim.
//
//   auto gif = GifBuilder().Screen(4, 2).GlobalTable({{0, 0, 0}, {255, 0, 0}})
//                  .GraphicControl(0x05, 10, 1)
//                  .Image(FrameRecipe::Pixels(4, 2, {0, 1, 1, 0, 1, 0, 0, 1}))
//                  .Trailer().Build();
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gif/LZW.h"
#include "platform/core/Streams.h"

namespace kelmora::gifbuilder {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t R = 0, G = 0, B = 0;
};

// Bits of a table with count entries (count a power of 2, 2 to 256).
inline int TableBits(std::size_t count) {
    int bits = 1;
    while ((std::size_t(1) << bits) < count) ++bits;
    return bits;
}

// data bytes cut into sub-blocks of at most 255, each with its length byte.
inline Bytes SubBlocks(const Bytes& data, bool terminator = true) {
    Bytes out;
    for (std::size_t i = 0; i < data.size(); i += 255) {
        std::size_t n = std::min<std::size_t>(255, data.size() - i);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
    }
    if (terminator) out.push_back(0);
    return out;
}

// indices (row-major, top row first) encoded by our EncodeLZW at the bit
// count a frame bitmap of a Bits-bit colour table has (1, 4 or 8).
inline Bytes EncodeIndices(int width, int height, const Bytes& indices, int Bits, bool Interlaced = false) {
    const int bpp = Bits <= 1 ? 1 : Bits <= 4 ? 4 : 8;
    const int stride = ((width * bpp + 31) / 32) * 4;
    Bytes dib(std::size_t(stride) * std::size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = dib.data() + std::size_t(height - 1 - y) * std::size_t(stride);
        for (int x = 0; x < width; ++x) {
            std::uint8_t v = indices.at(std::size_t(y) * std::size_t(width) + std::size_t(x));
            if (bpp == 8)
                row[x] = v;
            else if (bpp == 4)
                row[x / 2] |= std::uint8_t((x % 2 == 0) ? (v << 4) : (v & 0x0F));
            else if (v & 1)
                row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
    }
    TMemoryStream out;
    EncodeLZW(out, TDIBHeader{width, height, bpp}, Interlaced, nullptr, dib.data());
    return out.Bytes();
}

struct FrameRecipe {
    std::uint16_t Left = 0, Top = 0, Width = 1, Height = 1;
    bool Interlaced = false;
    std::vector<Rgb> LocalTable; // empty: no local table
    Bytes Indices;               // Width * Height, top row first
    std::optional<Bytes> Code;   // the code stream verbatim (code size byte, sub-blocks, terminator)
    std::uint8_t ExtraFlags = 0; // ORed into the packed byte (sort flag, reserved bits)

    static FrameRecipe Pixels(std::uint16_t w, std::uint16_t h, Bytes indices) {
        FrameRecipe f;
        f.Width = w;
        f.Height = h;
        f.Indices = std::move(indices);
        return f;
    }
    static FrameRecipe Raw(std::uint16_t w, std::uint16_t h, Bytes code) {
        FrameRecipe f;
        f.Width = w;
        f.Height = h;
        f.Code = std::move(code);
        return f;
    }
    FrameRecipe& At(std::uint16_t l, std::uint16_t t) {
        Left = l;
        Top = t;
        return *this;
    }
    FrameRecipe& Local(std::vector<Rgb> table) {
        LocalTable = std::move(table);
        return *this;
    }
    FrameRecipe& Interlace(bool on = true) {
        Interlaced = on;
        return *this;
    }
};

class GifBuilder {
public:
    GifBuilder& Signature(std::string six) {
        FSignature = std::move(six);
        return *this;
    }
    // Packed byte bits 4-6 take colorResolution - 1.
    GifBuilder& Screen(std::uint16_t w, std::uint16_t h, std::uint8_t background = 0, std::uint8_t aspect = 0,
                       int colorResolution = 8) {
        FWidth = w;
        FHeight = h;
        FBackground = background;
        FAspect = aspect;
        FColorResolution = colorResolution;
        return *this;
    }
    // Padded with black to the next power of 2 (at least 2).
    GifBuilder& GlobalTable(std::vector<Rgb> table) {
        FGlobal = std::move(table);
        FGlobalBits = TableBits(std::max<std::size_t>(FGlobal.size(), 2));
        FGlobal.resize(std::size_t(1) << FGlobalBits);
        FHasGlobal = true;
        return *this;
    }
    // No global table, but the size field says Bits.
    GifBuilder& GlobalTableBitsOnly(int Bits) {
        FHasGlobal = false;
        FGlobalBits = Bits;
        return *this;
    }
    // A table of count entries whose entry i is (i, i, i).
    GifBuilder& GreyGlobalTable(int count) {
        std::vector<Rgb> t;
        for (int i = 0; i < count; ++i) t.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
        return GlobalTable(std::move(t));
    }

    // 0x21 0xF9, block size, packed (disposal << 2 | user input << 1 | transparent flag),
    // delay (hundredths), transparent index, terminator.
    GifBuilder& GraphicControl(std::uint8_t packed, std::uint16_t delay, std::uint8_t transparentIndex,
                               std::uint8_t blockSize = 4) {
        Append({0x21, 0xF9, blockSize, packed, std::uint8_t(delay), std::uint8_t(delay >> 8), transparentIndex, 0});
        return *this;
    }
    GifBuilder& Comment(const std::vector<std::string>& lines) {
        Append({0x21, 0xFE});
        AppendSubBlocks(lines);
        return *this;
    }
    GifBuilder& PlainText(const std::vector<std::string>& lines) {
        Append({0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0});
        AppendSubBlocks(lines);
        return *this;
    }
    // An application extension: 11 bytes of identifier and code, then sub-blocks.
    GifBuilder& Application(const std::string& id11, const std::vector<std::string>& blocks) {
        Append({0x21, 0xFF, 11});
        for (std::size_t i = 0; i < 11; ++i) FBody.push_back(i < id11.size() ? std::uint8_t(id11[i]) : 0);
        AppendSubBlocks(blocks);
        return *this;
    }
    GifBuilder& Loop(std::uint16_t count = 0) {
        return Application("NETSCAPE2.0", {std::string{1, char(count & 0xFF), char(count >> 8)}});
    }

    GifBuilder& Image(const FrameRecipe& f) {
        FBody.push_back(0x2C);
        for (std::uint16_t v : {f.Left, f.Top, f.Width, f.Height}) {
            FBody.push_back(std::uint8_t(v));
            FBody.push_back(std::uint8_t(v >> 8));
        }
        std::uint8_t packed = f.ExtraFlags;
        int bits = FHasGlobal ? FGlobalBits : 8;
        if (f.Interlaced) packed |= 0x40;
        if (!f.LocalTable.empty()) {
            bits = TableBits(std::max<std::size_t>(f.LocalTable.size(), 2));
            packed |= std::uint8_t(0x80 | (bits - 1));
        }
        FBody.push_back(packed);
        if (!f.LocalTable.empty()) {
            std::vector<Rgb> table = f.LocalTable;
            table.resize(std::size_t(1) << bits);
            for (const Rgb& c : table) Append({c.R, c.G, c.B});
        }
        Bytes code = f.Code ? *f.Code : EncodeIndices(f.Width, f.Height, f.Indices, bits, f.Interlaced);
        FBody.insert(FBody.end(), code.begin(), code.end());
        return *this;
    }
    GifBuilder& Raw(const Bytes& b) {
        FBody.insert(FBody.end(), b.begin(), b.end());
        return *this;
    }
    GifBuilder& Trailer() {
        FBody.push_back(0x3B);
        return *this;
    }

    // Header, screen descriptor, global table, then the blocks in order.
    Bytes Build() const {
        Bytes out(FSignature.begin(), FSignature.end());
        out.push_back(std::uint8_t(FWidth));
        out.push_back(std::uint8_t(FWidth >> 8));
        out.push_back(std::uint8_t(FHeight));
        out.push_back(std::uint8_t(FHeight >> 8));
        out.push_back(std::uint8_t((FHasGlobal ? 0x80 : 0) | ((FColorResolution - 1) << 4) | (FGlobalBits - 1)));
        out.push_back(FBackground);
        out.push_back(FAspect);
        if (FHasGlobal)
            for (const Rgb& c : FGlobal) {
                out.push_back(c.R);
                out.push_back(c.G);
                out.push_back(c.B);
            }
        out.insert(out.end(), FBody.begin(), FBody.end());
        return out;
    }

private:
    void Append(std::initializer_list<std::uint8_t> b) { FBody.insert(FBody.end(), b); }
    void AppendSubBlocks(const std::vector<std::string>& blocks) {
        for (const std::string& s : blocks) {
            FBody.push_back(std::uint8_t(s.size()));
            FBody.insert(FBody.end(), s.begin(), s.end());
        }
        FBody.push_back(0);
    }

    std::string FSignature = "GIF89a";
    std::uint16_t FWidth = 1, FHeight = 1;
    std::uint8_t FBackground = 0, FAspect = 0;
    int FColorResolution = 8;
    bool FHasGlobal = false;
    int FGlobalBits = 1;
    std::vector<Rgb> FGlobal;
    Bytes FBody;
};

// A memory stream holding data, at position 0.
inline void FillStream(TMemoryStream& Stream, const Bytes& data) {
    Stream.Clear();
    if (!data.empty()) Stream.WriteBuffer(data.data(), data.size());
    Stream.SetPosition(0);
}

} // namespace kelmora::gifbuilder
