#pragma once
// The one cursor through which the GIF reader walks its in-memory copy of a
// stream. Every read is bounds-checked. Two end-of-buffer behaviours, as the
// format asks for them:
//  - strict reads (image descriptor, local colour table, image data) fail
//    with "Stream read error" (EReadError) when the bytes are not there;
//  - lenient reads (screen descriptor, global table, extensions) take what is
//    left and leave the missing bytes zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

class TByteReader {
public:
    TByteReader(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}

    bool Exhausted() const { return FPos >= FSize; }
    std::size_t Position() const { return FPos; }
    std::size_t Remaining() const { return FSize - FPos; }
    // Start of the buffer, for copying a range already walked over.
    const std::uint8_t* Data() const { return FData; }

    std::uint8_t ReadByte() {
        Require(1);
        return FData[FPos++];
    }
    void Read(void* Dest, std::size_t Count) {
        Require(Count);
        if (Count > 0) std::memcpy(Dest, FData + FPos, Count);
        FPos += Count;
    }
    void Skip(std::size_t Count) {
        Require(Count);
        FPos += Count;
    }
    std::uint16_t ReadWord() {
        Require(2);
        std::uint16_t v = std::uint16_t(FData[FPos] | (FData[FPos + 1] << 8));
        FPos += 2;
        return v;
    }

    // 0 when nothing is left.
    std::uint8_t ReadByteOrZero() { return Exhausted() ? 0 : FData[FPos++]; }
    // Copies what is left of Count bytes, zero-fills the rest; returns the count copied.
    std::size_t ReadOrZero(void* Dest, std::size_t Count) {
        std::size_t n = std::min(Count, Remaining());
        if (n > 0) std::memcpy(Dest, FData + FPos, n);
        if (Count > n) std::memset(static_cast<std::uint8_t*>(Dest) + n, 0, Count - n);
        FPos += n;
        return n;
    }
    // Pointer to up to Count bytes at the cursor (fewer at the end); advances past them.
    const std::uint8_t* TakeSome(std::size_t Count, std::size_t& Taken) {
        Taken = std::min(Count, Remaining());
        const std::uint8_t* p = FData + FPos;
        FPos += Taken;
        return p;
    }

private:
    void Require(std::size_t Count) const {
        if (Count > Remaining()) throw EReadError(strings::SReadError);
    }

    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

} // namespace kelmora
