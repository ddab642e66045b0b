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
#include "platform/graphics/Streams.h"

namespace kelmora::gifbuilder {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t R = 0, G = 0, B = 0;
};

// Bits of a table with Count entries (Count a power of 2, 2 to 256).
inline int TableBits(std::size_t Count) {
    int bits = 1;
    while ((std::size_t(1) << bits) < Count) ++bits;
    return bits;
}

// Data bytes cut into sub-blocks of at most 255, each with its length byte.
inline Bytes SubBlocks(const Bytes& Data, bool Terminator = true) {
    Bytes out;
    for (std::size_t i = 0; i < Data.size(); i += 255) {
        std::size_t n = std::min<std::size_t>(255, Data.size() - i);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), Data.begin() + std::ptrdiff_t(i), Data.begin() + std::ptrdiff_t(i + n));
    }
    if (Terminator) out.push_back(0);
    return out;
}

// Indices (row-major, top row first) encoded by our EncodeLZW at the bit
// count a frame bitmap of a Bits-bit colour table has (1, 4 or 8).
inline Bytes EncodeIndices(int Width, int Height, const Bytes& Indices, int Bits, bool Interlaced = false) {
    const int bpp = Bits <= 1 ? 1 : Bits <= 4 ? 4 : 8;
    const int stride = ((Width * bpp + 31) / 32) * 4;
    Bytes dib(std::size_t(stride) * std::size_t(Height), 0);
    for (int y = 0; y < Height; ++y) {
        std::uint8_t* row = dib.data() + std::size_t(Height - 1 - y) * std::size_t(stride);
        for (int x = 0; x < Width; ++x) {
            std::uint8_t v = Indices.at(std::size_t(y) * std::size_t(Width) + std::size_t(x));
            if (bpp == 8)
                row[x] = v;
            else if (bpp == 4)
                row[x / 2] |= std::uint8_t((x % 2 == 0) ? (v << 4) : (v & 0x0F));
            else if (v & 1)
                row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
    }
    TMemoryStream out;
    EncodeLZW(out, TDIBHeader{Width, Height, bpp}, Interlaced, nullptr, dib.data());
    return out.Bytes();
}

struct FrameRecipe {
    std::uint16_t Left = 0, Top = 0, Width = 1, Height = 1;
    bool Interlaced = false;
    std::vector<Rgb> LocalTable; // empty: no local table
    Bytes Indices;               // Width * Height, top row first
    std::optional<Bytes> Code;   // the code stream verbatim (code size byte, sub-blocks, terminator)
    std::uint8_t ExtraFlags = 0; // ORed into the packed byte (sort flag, reserved bits)

    static FrameRecipe Pixels(std::uint16_t W, std::uint16_t H, Bytes Indices) {
        FrameRecipe f;
        f.Width = W;
        f.Height = H;
        f.Indices = std::move(Indices);
        return f;
    }
    static FrameRecipe Raw(std::uint16_t W, std::uint16_t H, Bytes Code) {
        FrameRecipe f;
        f.Width = W;
        f.Height = H;
        f.Code = std::move(Code);
        return f;
    }
    FrameRecipe& At(std::uint16_t L, std::uint16_t T) {
        Left = L;
        Top = T;
        return *this;
    }
    FrameRecipe& Local(std::vector<Rgb> Table) {
        LocalTable = std::move(Table);
        return *this;
    }
    FrameRecipe& Interlace(bool On = true) {
        Interlaced = On;
        return *this;
    }
};

class GifBuilder {
public:
    GifBuilder& Signature(std::string Six) {
        FSignature = std::move(Six);
        return *this;
    }
    // Packed byte bits 4-6 take ColorResolution - 1.
    GifBuilder& Screen(std::uint16_t W, std::uint16_t H, std::uint8_t Background = 0, std::uint8_t Aspect = 0,
                       int ColorResolution = 8) {
        FWidth = W;
        FHeight = H;
        FBackground = Background;
        FAspect = Aspect;
        FColorResolution = ColorResolution;
        return *this;
    }
    // Padded with black to the next power of 2 (at least 2).
    GifBuilder& GlobalTable(std::vector<Rgb> Table) {
        FGlobal = std::move(Table);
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
    // A table of Count entries whose entry i is (i, i, i).
    GifBuilder& GreyGlobalTable(int Count) {
        std::vector<Rgb> t;
        for (int i = 0; i < Count; ++i) t.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
        return GlobalTable(std::move(t));
    }

    // 0x21 0xF9, block size, packed (disposal << 2 | user input << 1 | transparent flag),
    // delay (hundredths), transparent index, terminator.
    GifBuilder& GraphicControl(std::uint8_t Packed, std::uint16_t Delay, std::uint8_t TransparentIndex,
                               std::uint8_t BlockSize = 4) {
        Append({0x21, 0xF9, BlockSize, Packed, std::uint8_t(Delay), std::uint8_t(Delay >> 8), TransparentIndex, 0});
        return *this;
    }
    GifBuilder& Comment(const std::vector<std::string>& Lines) {
        Append({0x21, 0xFE});
        AppendSubBlocks(Lines);
        return *this;
    }
    GifBuilder& PlainText(const std::vector<std::string>& Lines) {
        Append({0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0});
        AppendSubBlocks(Lines);
        return *this;
    }
    // An application extension: 11 bytes of identifier and code, then sub-blocks.
    GifBuilder& Application(const std::string& Id11, const std::vector<std::string>& Blocks) {
        Append({0x21, 0xFF, 11});
        for (std::size_t i = 0; i < 11; ++i) FBody.push_back(i < Id11.size() ? std::uint8_t(Id11[i]) : 0);
        AppendSubBlocks(Blocks);
        return *this;
    }
    GifBuilder& Loop(std::uint16_t Count = 0) {
        return Application("NETSCAPE2.0", {std::string{1, char(Count & 0xFF), char(Count >> 8)}});
    }

    GifBuilder& Image(const FrameRecipe& F) {
        FBody.push_back(0x2C);
        for (std::uint16_t v : {F.Left, F.Top, F.Width, F.Height}) {
            FBody.push_back(std::uint8_t(v));
            FBody.push_back(std::uint8_t(v >> 8));
        }
        std::uint8_t packed = F.ExtraFlags;
        int bits = FHasGlobal ? FGlobalBits : 8;
        if (F.Interlaced) packed |= 0x40;
        if (!F.LocalTable.empty()) {
            bits = TableBits(std::max<std::size_t>(F.LocalTable.size(), 2));
            packed |= std::uint8_t(0x80 | (bits - 1));
        }
        FBody.push_back(packed);
        if (!F.LocalTable.empty()) {
            std::vector<Rgb> table = F.LocalTable;
            table.resize(std::size_t(1) << bits);
            for (const Rgb& c : table) Append({c.R, c.G, c.B});
        }
        Bytes code = F.Code ? *F.Code : EncodeIndices(F.Width, F.Height, F.Indices, bits, F.Interlaced);
        FBody.insert(FBody.end(), code.begin(), code.end());
        return *this;
    }
    GifBuilder& Raw(const Bytes& B) {
        FBody.insert(FBody.end(), B.begin(), B.end());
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
    void Append(std::initializer_list<std::uint8_t> B) { FBody.insert(FBody.end(), B); }
    void AppendSubBlocks(const std::vector<std::string>& Blocks) {
        for (const std::string& s : Blocks) {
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

// A memory stream holding Data, at position 0.
inline void FillStream(TMemoryStream& Stream, const Bytes& Data) {
    Stream.Clear();
    if (!Data.empty()) Stream.WriteBuffer(Data.data(), Data.size());
    Stream.SetPosition(0);
}

} // namespace kelmora::gifbuilder
