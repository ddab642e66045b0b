#pragma once
// The one cursor through which the GIF reader walks its in-memory copy of a
// stream. Every read is bounds-checked. Two end-of-buffer behaviours, as the
// format asks for them:
//  - strict reads (image descriptor, local colour table, image data) fail
//    with "Stream read error" (EReadError) when the bytes are not there;
//  - lenient reads (screen descriptor, global table, extensions) take what is
//    left and leave the missing bytes zero.
// A copy read from a stream is held in chunks that are given back once the
// frames before them have taken their data, so a load never holds the file
// twice over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Streams.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

class TByteReader {
public:
    // A view of Size bytes at Data, which outlive the reader.
    TByteReader(const std::uint8_t* Data, std::size_t Size) : FSize(Size), FChunkSize(std::max<std::size_t>(Size, 1)) {
        FChunks.push_back(Data);
    }
    // Exactly Size bytes of Stream, read now ("Stream read error" when it has fewer).
    TByteReader(TStream& Stream, std::size_t Size) : FSize(Size), FChunkSize(ChunkSizeFor(Size)) {
        for (std::size_t at = 0; at < Size; at += FChunkSize) {
            const std::size_t n = std::min(FChunkSize, Size - at);
            FOwned.emplace_back(new std::uint8_t[n]);
            Stream.ReadBuffer(FOwned.back().get(), n);
            FChunks.push_back(FOwned.back().get());
        }
    }
    TByteReader(const TByteReader&) = delete;
    TByteReader& operator=(const TByteReader&) = delete;

    bool Exhausted() const { return FPos >= FSize; }
    std::size_t Position() const { return FPos; }
    std::size_t Remaining() const { return FSize - FPos; }

    std::uint8_t ReadByte() {
        Require(1);
        return *At(FPos++);
    }
    void Read(void* Dest, std::size_t Count) {
        Require(Count);
        CopyOut(FPos, Count, static_cast<std::uint8_t*>(Dest));
        FPos += Count;
    }
    void Skip(std::size_t Count) {
        Require(Count);
        FPos += Count;
    }
    std::uint16_t ReadWord() {
        Require(2);
        const std::uint8_t low = *At(FPos), high = *At(FPos + 1);
        FPos += 2;
        return std::uint16_t(low | (high << 8));
    }

    // 0 when nothing is left.
    std::uint8_t ReadByteOrZero() { return Exhausted() ? 0 : *At(FPos++); }
    // Copies what is left of Count bytes, zero-fills the rest; returns the count copied.
    std::size_t ReadOrZero(void* Dest, std::size_t Count) {
        std::size_t n = std::min(Count, Remaining());
        CopyOut(FPos, n, static_cast<std::uint8_t*>(Dest));
        if (Count > n) std::memset(static_cast<std::uint8_t*>(Dest) + n, 0, Count - n);
        FPos += n;
        return n;
    }
    // Pointer to up to Count bytes at the cursor (fewer at the end), valid
    // until the next call; advances past them.
    const std::uint8_t* TakeSome(std::size_t Count, std::size_t& Taken) {
        Taken = std::min(Count, Remaining());
        const std::uint8_t* p = nullptr;
        if (Taken > 0 && FPos / FChunkSize == (FPos + Taken - 1) / FChunkSize) {
            p = At(FPos);
        } else {
            FScratch.resize(std::max<std::size_t>(Taken, 1));
            CopyOut(FPos, Taken, FScratch.data());
            p = FScratch.data();
        }
        FPos += Taken;
        return p;
    }

    // Writes Count bytes from From, a range already walked over, to Dest and
    // gives back the chunks that lie wholly before its end: the range is the
    // last use of the bytes before the cursor.
    void MoveBehind(std::size_t From, std::size_t Count, TStream& Dest) {
        if (From + Count > FPos) throw EReadError(strings::SReadError);
        while (Count > 0) {
            const std::size_t inChunk = std::min(Count, FChunkSize - From % FChunkSize);
            Dest.WriteBuffer(At(From), inChunk);
            From += inChunk;
            Count -= inChunk;
            ReleaseBefore(From);
        }
    }

private:
    // A sixteenth of the input, so a chunk not yet given back costs little;
    // at least 256 KiB, above the size from which allocators map blocks
    // directly and return them to the system when freed.
    static std::size_t ChunkSizeFor(std::size_t Size) {
        return std::clamp<std::size_t>(Size / 16, std::size_t(256) << 10, std::size_t(4) << 20);
    }

    void Require(std::size_t Count) const {
        if (Count > Remaining()) throw EReadError(strings::SReadError);
    }
    // One chunk (a view of memory, or a small copy) is addressed without a
    // division: the parse asks for a byte or two at a time.
    const std::uint8_t* At(std::size_t Pos) const {
        const bool single = FChunks.size() == 1;
        const std::uint8_t* chunk = single ? FChunks[0] : FChunks[Pos / FChunkSize];
        if (chunk == nullptr) throw EReadError(strings::SReadError); // given back: never read again
        return chunk + (single ? Pos : Pos % FChunkSize);
    }
    void CopyOut(std::size_t From, std::size_t Count, std::uint8_t* Dest) const {
        while (Count > 0) {
            const std::size_t inChunk = FChunks.size() == 1 ? Count : std::min(Count, FChunkSize - From % FChunkSize);
            std::memcpy(Dest, At(From), inChunk);
            Dest += inChunk;
            From += inChunk;
            Count -= inChunk;
        }
    }
    // Owned chunks wholly before Pos go back to the system.
    void ReleaseBefore(std::size_t Pos) {
        for (std::size_t i = FReleased; i < FOwned.size() && (i + 1) * FChunkSize <= Pos; FReleased = ++i) {
            FOwned[i].reset();
            FChunks[i] = nullptr;
        }
    }

    std::vector<const std::uint8_t*> FChunks;
    std::vector<std::unique_ptr<std::uint8_t[]>> FOwned;
    std::vector<std::uint8_t> FScratch;
    std::size_t FSize;
    std::size_t FChunkSize;
    std::size_t FPos = 0;
    std::size_t FReleased = 0;
};

} // namespace kelmora
