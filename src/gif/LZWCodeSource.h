#pragma once
// Where the LZW decoder's codes come from: the frame's code stream as a byte
// source, and the code reader that joins its data sub-blocks into one bit
// string and cuts codes of the current width out of it.
//
// Code stream layout:
//   byte 0      minimum code size (2 to 9)
//   byte 1      length n of a data sub-block (a 0 adds nothing, reading goes on)
//   n bytes     data; all sub-blocks joined form one bit string, codes packed
//               least significant bit first, 3 to 12 bits wide
//   ...         further sub-blocks, then a 0 terminator (may be missing)
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/LZWInternal.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"
#include "platform/core/Strings.h"

namespace kelmora::lzw {

// A TMemoryStream is read straight from its memory; the stream's position is
// brought up to date on every way out, as if it had been read through Read.
class TMemorySource {
public:
    explicit TMemorySource(TMemoryStream& Stream)
        : FStream(Stream), FData(Stream.Memory()), FSize(Stream.GetSize()), FPos(Stream.GetPosition()) {}
    ~TMemorySource() { FStream.SetPosition(FPos); }
    TMemorySource(const TMemorySource&) = delete;
    TMemorySource& operator=(const TMemorySource&) = delete;

    bool HasData() const { return FPos < FSize; }
    std::int64_t Position() const { return FPos; }
    std::int64_t Size() const { return FSize; }
    std::uint8_t ReadByte() {
        if (FPos >= FSize) throw EReadError(strings::SReadError);
        return FData[FPos++];
    }
    void Read(std::uint8_t* dest, std::size_t count) {
        if (FPos >= FSize || std::int64_t(count) > FSize - FPos) {
            if (FPos < FSize) FPos = FSize;
            throw EReadError(strings::SReadError);
        }
        std::memcpy(dest, FData + FPos, count);
        FPos += std::int64_t(count);
    }
    // A sub-block of count bytes into dest, which has room for SubBlockRoom:
    // where the stream holds that much, copied whole in 16-byte blocks (a
    // call to copy a few hundred bytes costs more than the copy).
    void ReadSubBlock(std::uint8_t* dest, std::size_t count) {
#if defined(__SSE2__)
        if (FSize - FPos >= std::int64_t(SubBlockRoom) && count <= SubBlockRoom) {
            const std::uint8_t* from = FData + FPos;
            for (std::size_t i = 0; i < count; i += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
            FPos += std::int64_t(count);
            return;
        }
#endif
        Read(dest, count);
    }

private:
    TMemoryStream& FStream;
    const std::uint8_t* FData;
    std::int64_t FSize;
    std::int64_t FPos;
};

// Any other stream: one ReadBuffer per sub-block.
class TStreamSource {
public:
    explicit TStreamSource(TStream& Stream) : FStream(Stream), FSize(Stream.GetSize()), FPos(Stream.GetPosition()) {}

    bool HasData() const { return FPos < FSize; }
    std::int64_t Position() const { return FPos; }
    std::int64_t Size() const { return FSize; }
    std::uint8_t ReadByte() {
        const std::uint8_t b = FStream.ReadByte();
        ++FPos;
        return b;
    }
    void Read(std::uint8_t* dest, std::size_t count) {
        FStream.ReadBuffer(dest, count);
        FPos += std::int64_t(count);
    }
    void ReadSubBlock(std::uint8_t* dest, std::size_t count) { Read(dest, count); }

private:
    TStream& FStream;
    std::int64_t FSize;
    std::int64_t FPos;
};

inline constexpr std::uint16_t EndOfData = 0xFFFF;

// The position in the joined bit string and the current code width. Small
// enough to live in registers in the decoder's tight loop.
struct TBitCursor {
    std::int32_t BitPos = 0;   // next unread bit of the buffer
    std::int32_t BitLimit = 0; // valid bits in the buffer, a multiple of 8
    std::int32_t CodeSize = 0; // 3 to 12
    std::uint32_t CodeMask = 0;

    bool HasCode() const { return BitPos + CodeSize <= BitLimit; }
    void SetCodeSize(std::int32_t size) {
        CodeSize = size;
        CodeMask = (1u << size) - 1;
    }
};

struct TGIFCodeReader {
    TBitCursor Cursor;
    // Up to three bytes carried over from the previous sub-block, then one
    // sub-block; the slack only ever meets bits the code mask drops.
    std::uint8_t Buffer[CodeBufferRoom] = {};
};

// Brings the next code's bits into the buffer, one sub-block at a time. When
// the data is exhausted the cursor comes back without a whole code.
template <class Source>
[[gnu::noinline]] TBitCursor Refill(Source& src, std::uint8_t* buffer, TBitCursor c) {
    while (!c.HasCode()) {
        if (!src.HasData()) return c;
        const std::int32_t k = c.BitPos >> 3;
        std::memmove(buffer, buffer + k, 3);
        c.BitPos &= 7;
        c.BitLimit -= 8 * k;
        const std::uint8_t n = src.ReadByte();
        if (n > 0) {
            src.ReadSubBlock(buffer + (c.BitLimit >> 3), n);
            c.BitLimit += 8 * n;
        }
    }
    return c;
}

// The code at the cursor, which holds a whole one; a code spans at most
// three bytes, read in one 4-byte load.
inline std::uint32_t TakeCode(const std::uint8_t* buffer, TBitCursor& c) {
    const std::uint8_t* p = buffer + (c.BitPos >> 3);
    std::uint32_t word;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 4);
    } else {
        word = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    const std::uint32_t value = word >> (c.BitPos & 7);
    c.BitPos += c.CodeSize;
    return value & c.CodeMask;
}

// The next code, or EndOfData when the data runs out; no bit past the
// buffer's valid bits is ever used.
template <class Source>
inline std::uint32_t ReadNextCode(Source& src, TGIFCodeReader& r) {
    if (!r.Cursor.HasCode()) {
        r.Cursor = Refill(src, r.Buffer, r.Cursor);
        if (!r.Cursor.HasCode()) return EndOfData;
    }
    return TakeCode(r.Buffer, r.Cursor);
}

} // namespace kelmora::lzw
