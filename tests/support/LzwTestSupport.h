#pragma once
// Helpers of the LZW codec tests: code streams built from code lists, a
// stream that is not a memory stream, and a decode call that reports what
// happened instead of throwing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gif/LZW.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"

namespace kelmora::lzwtest {

using Bytes = std::vector<std::uint8_t>;

// A code and the width it is packed with.
struct Code {
    std::uint32_t Value;
    int Width;
};

// The reader's width rule: tracks the width of the next code as codes pass.
struct WidthRule {
    explicit WidthRule(int initialCodeSize)
        : Initial(initialCodeSize), Clear(1u << initialCodeSize), Size(initialCodeSize + 1), Next(Clear + 2) {}
    void After(std::uint32_t value) {
        if (value == Clear) {
            Size = Initial + 1;
            Next = Clear + 2;
            NoEntry = true;
            Full = false;
        } else if (value == Clear + 1) {
        } else if (NoEntry) {
            NoEntry = false; // the first code of a run adds no entry
        } else if (!Full && ++Next >= (1u << Size)) {
            if (Size == 12)
                Full = true;
            else
                ++Size;
        }
    }
    int Initial;
    std::uint32_t Clear;
    int Size;
    std::uint32_t Next;
    bool NoEntry = true, Full = false;
};

inline std::vector<Code> WithWidths(int initialCodeSize, const std::vector<std::uint32_t>& values) {
    WidthRule rule(initialCodeSize);
    std::vector<Code> out;
    for (std::uint32_t v : values) {
        out.push_back({v, rule.Size});
        rule.After(v);
    }
    return out;
}

// codes packed least significant bit first.
inline Bytes PackBits(const std::vector<Code>& codes) {
    Bytes out;
    std::uint64_t acc = 0;
    int bits = 0;
    for (const Code& c : codes) {
        acc |= std::uint64_t(c.Value) << bits;
        bits += c.Width;
        while (bits >= 8) {
            out.push_back(std::uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out.push_back(std::uint8_t(acc));
    return out;
}

// Minimum code size byte, data in sub-blocks of blockSize bytes, terminator.
inline Bytes CodeStream(int initialCodeSize, const Bytes& data, std::size_t blockSize = 255, bool terminator = true) {
    Bytes out{std::uint8_t(initialCodeSize)};
    for (std::size_t i = 0; i < data.size(); i += blockSize) {
        const std::size_t n = std::min(blockSize, data.size() - i);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
    }
    if (terminator) out.push_back(0);
    return out;
}

// The code stream of values, each with the width the reader expects.
inline Bytes Codes(int initialCodeSize, const std::vector<std::uint32_t>& values) {
    return CodeStream(initialCodeSize, PackBits(WithWidths(initialCodeSize, values)));
}

// The data sub-blocks of an encoder's output joined; lengths gets each length byte.
inline Bytes JoinBlocks(const Bytes& Stream, std::vector<int>* lengths = nullptr) {
    Bytes data;
    std::size_t i = 1;
    while (i < Stream.size()) {
        const std::size_t n = Stream[i++];
        if (lengths) lengths->push_back(int(n));
        if (n == 0) break;
        data.insert(data.end(), Stream.begin() + std::ptrdiff_t(i),
                    Stream.begin() + std::ptrdiff_t(std::min(Stream.size(), i + n)));
        i += n;
    }
    return data;
}

// Codes of a joined bit string by the reader's width rule, up to the end code.
inline std::vector<Code> ParseCodes(int initialCodeSize, const Bytes& data, std::int64_t* bitsUsed = nullptr) {
    WidthRule rule(initialCodeSize);
    std::vector<Code> out;
    std::int64_t pos = 0;
    while (pos + rule.Size <= std::int64_t(data.size()) * 8) {
        std::uint32_t v = 0;
        for (int b = 0; b < rule.Size; ++b)
            v |= std::uint32_t((data[std::size_t((pos + b) / 8)] >> ((pos + b) % 8)) & 1) << b;
        out.push_back({v, rule.Size});
        pos += rule.Size;
        if (v == rule.Clear + 1) break;
        rule.After(v);
    }
    if (bitsUsed) *bitsUsed = pos;
    return out;
}

// A seekable stream that is not a TMemoryStream, so the decoder reads it
// through the general stream interface.
class PlainStream : public TStream {
public:
    explicit PlainStream(Bytes data) : FData(std::move(data)) {}
    std::size_t Read(void* buffer, std::size_t count) override {
        if (FPos >= FData.size()) return 0;
        const std::size_t n = std::min(count, FData.size() - FPos);
        std::memcpy(buffer, FData.data() + FPos, n);
        FPos += n;
        return n;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                                  : origin == TSeekOrigin::soCurrent ? std::int64_t(FPos)
                                                                     : std::int64_t(FData.size());
        FPos = std::size_t(std::max<std::int64_t>(0, base + offset));
        return std::int64_t(FPos);
    }

private:
    Bytes FData;
    std::size_t FPos = 0;
};

inline std::size_t StrideOf(int width, int bpp) { return std::size_t((std::int64_t(width) * bpp + 31) / 32 * 4); }

struct Outcome {
    Bytes Pixels;
    std::string Error;       // "" after success, else "<kind>: <message>"
    std::int64_t EndPos = 0; // source position afterwards
    std::int32_t Rows = 0;   // rows the decode reports touched; 0 when it fails
    bool operator==(const Outcome&) const = default;
};

inline std::string KindOf(const std::exception& e) {
    if (dynamic_cast<const EReadError*>(&e)) return "EReadError";
    if (dynamic_cast<const EInvalidGraphicOperation*>(&e)) return "EInvalidGraphicOperation";
    if (dynamic_cast<const EAbort*>(&e)) return "EAbort";
    return "other";
}

struct DecodeArgs {
    int Width = 0;
    int Height = 1;
    int Bpp = 8;
    int Depth = 8;
    bool Interlaced = false;
    bool Plain = false; // through PlainStream instead of TMemoryStream
};

inline Outcome Decode(const Bytes& Stream, const DecodeArgs& a, const TGIFProgressProc& Progress = nullptr) {
    Outcome o;
    o.Pixels.assign(StrideOf(a.Width, a.Bpp) * std::size_t(std::max(a.Height, 0)), 0);
    TMemoryStream memory;
    PlainStream plain(Stream);
    if (!Stream.empty()) memory.WriteBuffer(Stream.data(), Stream.size());
    memory.SetPosition(0);
    TStream& source = a.Plain ? static_cast<TStream&>(plain) : memory;
    try {
        o.Rows = DecodeGIFData(source, TDIBHeader{a.Width, a.Height, a.Bpp}, a.Interlaced, a.Depth,
                               o.Pixels.empty() ? nullptr : o.Pixels.data(), Progress);
    } catch (const std::exception& e) {
        o.Error = KindOf(e) + ": " + e.what();
    }
    o.EndPos = source.GetPosition();
    return o;
}

} // namespace kelmora::lzwtest
