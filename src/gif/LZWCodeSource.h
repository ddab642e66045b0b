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
#include <cstdint>
#include <cstring>

#include "gif/LZWInternal.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Streams.h"
#include "platform/graphics/Strings.h"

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
    void Read(std::uint8_t* Dest, std::size_t Count) {
        if (FPos >= FSize || std::int64_t(Count) > FSize - FPos) {
            if (FPos < FSize) FPos = FSize;
            throw EReadError(strings::SReadError);
        }
        std::memcpy(Dest, FData + FPos, Count);
        FPos += std::int64_t(Count);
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
    void Read(std::uint8_t* Dest, std::size_t Count) {
        FStream.ReadBuffer(Dest, Count);
        FPos += std::int64_t(Count);
    }

private:
    TStream& FStream;
    std::int64_t FSize;
    std::int64_t FPos;
};

inline constexpr std::uint16_t kEndOfData = 0xFFFF;

// The position in the joined bit string and the current code width. Small
// enough to live in registers in the decoder's tight loop.
struct TBitCursor {
    std::int32_t BitPos = 0;   // next unread bit of the buffer
    std::int32_t BitLimit = 0; // valid bits in the buffer, a multiple of 8
    std::int32_t CodeSize = 0; // 3 to 12
    std::uint32_t CodeMask = 0;

    bool HasCode() const { return BitPos + CodeSize <= BitLimit; }
    void SetCodeSize(std::int32_t Size) {
        CodeSize = Size;
        CodeMask = (1u << Size) - 1;
    }
};

struct TGIFCodeReader {
    TBitCursor Cursor;
    // Up to three bytes carried over from the previous sub-block, then one sub-block.
    std::uint8_t Buffer[kCodeBufferSize] = {};
};

// Brings the next code's bits into the buffer, one sub-block at a time. When
// the data is exhausted the cursor comes back without a whole code.
template <class Source>
[[gnu::noinline]] TBitCursor Refill(Source& Src, std::uint8_t* Buffer, TBitCursor C) {
    while (!C.HasCode()) {
        if (!Src.HasData()) return C;
        const std::int32_t k = C.BitPos >> 3;
        std::memmove(Buffer, Buffer + k, 3);
        C.BitPos &= 7;
        C.BitLimit -= 8 * k;
        const std::uint8_t n = Src.ReadByte();
        if (n > 0) {
            Src.Read(Buffer + (C.BitLimit >> 3), n);
            C.BitLimit += 8 * n;
        }
    }
    return C;
}

// The code at the cursor, which holds a whole one; a code spans at most three bytes.
inline std::uint32_t TakeCode(const std::uint8_t* Buffer, TBitCursor& C) {
    const std::uint8_t* p = Buffer + (C.BitPos >> 3);
    const std::uint32_t value =
        (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16) >> (C.BitPos & 7);
    C.BitPos += C.CodeSize;
    return value & C.CodeMask;
}

// The next code, or kEndOfData when the data runs out; no bit past the
// buffer's valid bits is ever used.
template <class Source>
inline std::uint32_t ReadNextCode(Source& Src, TGIFCodeReader& R) {
    if (!R.Cursor.HasCode()) {
        R.Cursor = Refill(Src, R.Buffer, R.Cursor);
        if (!R.Cursor.HasCode()) return kEndOfData;
    }
    return TakeCode(R.Buffer, R.Cursor);
}

} // namespace kelmora::lzw
