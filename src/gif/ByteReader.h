#pragma once
// The one cursor through which the GIF reader walks its input: a view of
// bytes in memory, or an in-memory copy of a stream. Every read is
// bounds-checked. Two end-of-buffer behaviours, as the
// format asks for them:
//  - strict reads (image descriptor, local colour table, image data) fail
//    with "Stream read error" (EReadError) when the bytes are not there;
//  - lenient reads (screen descriptor, global table, extensions) take what is
//    left and leave the missing bytes zero.
// A copy read from a stream is held in chunks that are given back once the
// frames before them have taken their data, so a load never holds the file
// twice over.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"
#include "platform/core/Strings.h"

namespace kelmora {

class TByteReader {
public:
    // A view of size bytes at data, which outlive the reader.
    TByteReader(const std::uint8_t* data, std::size_t size) : FView(data), FSize(size) {}
    // Exactly size bytes of Stream, read now ("Stream read error" when it has fewer).
    TByteReader(TStream& Stream, std::size_t size)
        : FSize(size), FChunkShift(std::bit_width(ChunkSizeFor(size)) - 1), FChunkSize(std::size_t(1) << FChunkShift) {
        for (std::size_t at = 0; at < size; at += FChunkSize) {
            const std::size_t n = std::min(FChunkSize, size - at);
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
    void Read(void* dest, std::size_t count) {
        Require(count);
        CopyOut(FPos, count, static_cast<std::uint8_t*>(dest));
        FPos += count;
    }
    void Skip(std::size_t count) {
        Require(count);
        FPos += count;
    }
    std::uint16_t ReadWord() {
        Require(2);
        const std::uint8_t low = *At(FPos), high = *At(FPos + 1);
        FPos += 2;
        return std::uint16_t(low | (high << 8));
    }

    // 0 when nothing is left.
    std::uint8_t ReadByteOrZero() { return Exhausted() ? 0 : *At(FPos++); }
    // Copies what is left of count bytes, zero-fills the rest; returns the count copied.
    std::size_t ReadOrZero(void* dest, std::size_t count) {
        std::size_t n = std::min(count, Remaining());
        CopyOut(FPos, n, static_cast<std::uint8_t*>(dest));
        if (count > n) std::memset(static_cast<std::uint8_t*>(dest) + n, 0, count - n);
        FPos += n;
        return n;
    }
    // Pointer to up to count bytes at the cursor (fewer at the end), valid
    // until the next call; advances past them.
    const std::uint8_t* TakeSome(std::size_t count, std::size_t& taken) {
        taken = std::min(count, Remaining());
        const std::uint8_t* p = nullptr;
        if (FView != nullptr) {
            p = FView + FPos;
        } else if (taken > 0 && FPos >> FChunkShift == (FPos + taken - 1) >> FChunkShift) {
            p = At(FPos);
        } else {
            FScratch.resize(std::max<std::size_t>(taken, 1));
            CopyOut(FPos, taken, FScratch.data());
            p = FScratch.data();
        }
        FPos += taken;
        return p;
    }

    // Writes count bytes from from, a range already walked over, to dest and
    // gives back the chunks that lie wholly before its end: the range is the
    // last use of the bytes before the cursor.
    void MoveBehind(std::size_t from, std::size_t count, TStream& dest) {
        if (from + count > FPos) throw EReadError(strings::SReadError);
        if (FView != nullptr) {
            dest.WriteBuffer(FView + from, count);
            return;
        }
        while (count > 0) {
            const std::size_t inChunk = std::min(count, FChunkSize - (from & (FChunkSize - 1)));
            dest.WriteBuffer(At(from), inChunk);
            from += inChunk;
            count -= inChunk;
            ReleaseBefore(from);
        }
    }

private:
    // About a sixteenth of the input, so a chunk not yet given back costs
    // little; at least 256 KiB, above the size from which allocators map
    // blocks directly and return them to the system when freed. A power of
    // two, so a position finds its chunk by a shift.
    static std::size_t ChunkSizeFor(std::size_t size) {
        return std::bit_floor(std::clamp<std::size_t>(size / 16, std::size_t(256) << 10, std::size_t(4) << 20));
    }

    void Require(std::size_t count) const {
        if (count > Remaining()) throw EReadError(strings::SReadError);
    }
    const std::uint8_t* At(std::size_t pos) const {
        if (FView != nullptr) return FView + pos;
        const std::uint8_t* chunk = FChunks[pos >> FChunkShift];
        if (chunk == nullptr) throw EReadError(strings::SReadError); // given back: never read again
        return chunk + (pos & (FChunkSize - 1));
    }
    void CopyOut(std::size_t from, std::size_t count, std::uint8_t* dest) const {
        if (FView != nullptr) {
            if (count > 0) std::memcpy(dest, FView + from, count);
            return;
        }
        while (count > 0) {
            const std::size_t inChunk = std::min(count, FChunkSize - (from & (FChunkSize - 1)));
            std::memcpy(dest, At(from), inChunk);
            dest += inChunk;
            from += inChunk;
            count -= inChunk;
        }
    }
    // Owned chunks wholly before pos go back to the system.
    void ReleaseBefore(std::size_t pos) {
        for (std::size_t i = FReleased; i < FOwned.size() && (i + 1) * FChunkSize <= pos; FReleased = ++i) {
            FOwned[i].reset();
            FChunks[i] = nullptr;
        }
    }

    // The view's bytes; else the copy's chunks, those given back null.
    const std::uint8_t* FView = nullptr;
    std::vector<const std::uint8_t*> FChunks;
    std::vector<std::unique_ptr<std::uint8_t[]>> FOwned;
    std::vector<std::uint8_t> FScratch;
    std::size_t FSize;
    int FChunkShift = 0;
    std::size_t FChunkSize = 1;
    std::size_t FPos = 0;
    std::size_t FReleased = 0;
};

} // namespace kelmora
