// LZW encoder: the pixels of a paletted bottom-up bitmap (1, 4 or 8 bits per
// pixel) into one frame's image data: minimum code size byte, 255-byte data
// sub-blocks (the last one shorter), 0 terminator.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif/LZW.h"
#include "gif/LZWInternal.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora {

namespace {

using namespace lzw;

const std::string NoText;

constexpr std::uint32_t LastCode = 4094; // a clear code follows its assignment

// The pixels of a 1- or 4-bit source byte in the order they are stored.
constexpr std::array<std::array<std::uint8_t, 8>, 256> MakeBits1() {
    std::array<std::array<std::uint8_t, 8>, 256> t{};
    for (std::uint32_t b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i) t[b][std::size_t(i)] = std::uint8_t(b >> (7 - i) & 1);
    return t;
}
constexpr std::array<std::array<std::uint8_t, 2>, 256> MakeBits4() {
    std::array<std::array<std::uint8_t, 2>, 256> t{};
    for (std::uint32_t b = 0; b < 256; ++b) t[b] = {std::uint8_t(b >> 4), std::uint8_t(b & 15)};
    return t;
}
constexpr std::array<std::array<std::uint8_t, 8>, 256> Bits1 = MakeBits1();
constexpr std::array<std::array<std::uint8_t, 2>, 256> Bits4 = MakeBits4();

// The string table answers "which code is string P plus pixel C?". The
// children of a string sit in a table of the pixel depth (below); the
// encoder may also keep apart the child that repeats the string's last pixel
// (a run, the common case in GIF pictures): RunNext[P], one load from an
// 8 KiB array. Which part holds an entry follows from its own pixels, so a
// string is looked up in the part it was added to. The format fixes only
// the codes and their order; how the table finds them is ours. A clear
// empties only the slots filled since the last one.

// 1- and 4-bit pictures: one slot per (code, pixel), 0 when empty (codes
// start above the end code); never more than 128 KiB.
template <int PixelBits>
class TDirectChildren {
public:
    explicit TDirectChildren(std::uint32_t codes) : FNext(new std::uint16_t[std::size_t(codes) << PixelBits]()) {}

    std::uint32_t Find(std::uint32_t prefix, std::uint32_t pixel, std::uint32_t& slot) const {
        slot = prefix << PixelBits | pixel;
        return FNext[slot];
    }
    void Add(std::uint32_t slot, std::uint32_t /*prefix*/, std::uint32_t /*pixel*/, std::uint32_t code) {
        FNext[slot] = std::uint16_t(code);
        FUsed[FUsedCount++] = std::uint16_t(slot);
    }
    void Clear() {
        for (std::uint32_t i = 0; i < FUsedCount; ++i) FNext[FUsed[i]] = 0;
        FUsedCount = 0;
    }

private:
    std::unique_ptr<std::uint16_t[]> FNext;
    std::uint16_t FUsed[TableSize];
    std::uint32_t FUsedCount = 0;
};

// 8-bit pictures: open addressing over a power of two of 16-bit slots, four
// per code the picture can reach (16384, 32 KiB, for a full table), so probes
// stay short and small pictures zero little. A slot holds a code; the key it
// is checked against sits by code in a 16 KiB array, a load the found path
// does not wait for.
class THashedChildren {
public:
    static constexpr std::uint32_t MaxSlots = 1u << 14;
    static constexpr std::uint32_t HashFactor = 2654435761u; // the top bits of key * this pick the slot

    explicit THashedChildren(std::uint32_t codes) {
        std::uint32_t slots = 64;
        while (slots < MaxSlots && slots < 4 * codes) slots <<= 1;
        FMask = slots - 1;
        FShift = std::uint32_t(32 - std::countr_zero(slots));
        FSlots.reset(new std::uint16_t[slots]());
    }

    std::uint32_t Find(std::uint32_t prefix, std::uint32_t pixel, std::uint32_t& slot) const {
        const std::uint32_t key = prefix << 8 | pixel;
        std::uint32_t s = (key * HashFactor) >> FShift;
        std::uint32_t code;
        while ((code = FSlots[s]) != 0 && FKeys[code] != key) s = (s + 1) & FMask;
        slot = s;
        return code;
    }
    void Add(std::uint32_t slot, std::uint32_t prefix, std::uint32_t pixel, std::uint32_t code) {
        FSlots[slot] = std::uint16_t(code);
        FKeys[code] = prefix << 8 | pixel;
        FUsed[FUsedCount++] = std::uint16_t(slot);
    }

    void Clear() {
        for (std::uint32_t i = 0; i < FUsedCount; ++i) FSlots[FUsed[i]] = 0;
        FUsedCount = 0;
    }

private:
    std::uint32_t FMask = 0, FShift = 0;
    std::unique_ptr<std::uint16_t[]> FSlots; // a code, 0 when empty
    std::uint32_t FKeys[TableSize];          // prefix << 8 | pixel, by code
    std::uint16_t FUsed[TableSize];
    std::uint32_t FUsedCount = 0;
};
static_assert(THashedChildren::MaxSlots - 1 <= 0xFFFF, "slot numbers fit the list of used slots");

// Codes packed from the low bit into 255-byte sub-blocks. Pending bits wait
// in a 64-bit accumulator; each code stores it whole at the buffer's end and
// moves on by the bytes it completed, so packing takes no branch. A sub-block
// is written the moment its 255th byte is complete, as a 2040-bit buffer
// would be.
class TCodeWriter {
public:
    explicit TCodeWriter(TStream& Stream) : FStream(Stream) {}

    std::int32_t CodeSize = 0;

    void PutCode(std::uint32_t code) {
        FBits |= std::uint64_t(code) << FBitCount;
        FBitCount += std::uint32_t(CodeSize);
        std::memcpy(Buffer() + FBytes, &FBits, sizeof FBits);
        const std::uint32_t done = FBitCount >> 3;
        FBytes += done;
        FBits >>= done * 8;
        FBitCount &= 7;
        if (FBytes >= std::uint32_t(MaxSubBlock)) WriteBlock();
    }

    void FlushCodes() {
        if (FBitCount > 0) Buffer()[FBytes++] = std::uint8_t(FBits);
        if (FBytes > 0) {
            FBlock[0] = std::uint8_t(FBytes);
            FStream.WriteBuffer(FBlock, std::size_t(FBytes) + 1);
        }
        FStream.WriteByte(0);
    }

private:
    std::uint8_t* Buffer() { return FBlock + 1; }

    // Writes the full sub-block and keeps the bytes past it.
    void WriteBlock() {
        FBlock[0] = MaxSubBlock;
        FStream.WriteBuffer(FBlock, MaxSubBlock + 1);
        FBytes -= MaxSubBlock;
        std::memmove(Buffer(), Buffer() + MaxSubBlock, FBytes);
    }

    TStream& FStream;
    std::uint64_t FBits = 0; // fewer than 8 between codes
    std::uint32_t FBitCount = 0;
    std::uint32_t FBytes = 0; // complete bytes in the buffer, below 255 between codes
    // The length byte, a sub-block, the bytes a code can complete past it and
    // room for the accumulator's whole store.
    std::uint8_t FBlock[1 + MaxSubBlock + 2 + sizeof(std::uint64_t)] = {};
};

// One row of 1- or 4-bit pixels as one byte per pixel, a source byte at a time.
class TRowUnpacker {
public:
    TRowUnpacker(std::int32_t width, std::int32_t bpp) : FBpp(bpp) {
        // Whole source bytes are expanded, so the row has room for the padding pixels of the last one.
        if (bpp != 8) FRow.resize(std::size_t(width) + 8);
    }

    const std::uint8_t* Unpack(const std::uint8_t* Bits, std::int32_t width) {
        if (FBpp == 8) return Bits;
        std::uint8_t* out = FRow.data();
        if (FBpp == 1)
            for (std::int32_t i = 0, n = (width + 7) / 8; i < n; ++i) std::memcpy(out + 8 * i, &Bits1[Bits[i]], 8);
        else
            for (std::int32_t i = 0, n = (width + 1) / 2; i < n; ++i) std::memcpy(out + 2 * i, &Bits4[Bits[i]], 2);
        return out;
    }

private:
    std::int32_t FBpp;
    std::vector<std::uint8_t> FRow;
};

// The running state of one call: the current string, the last code assigned,
// the code width and the string table.
template <class TChildren>
class TEncoder {
public:
    TEncoder(TStream& Stream, std::int32_t initialCodeSize, std::uint64_t pixels)
        : FWriter(Stream),
          FInitialCodeSize(initialCodeSize),
          FClearCode(1u << initialCodeSize),
          FEndCode(FClearCode + 1),
          // Each string takes one more pixel, so a small picture reaches few codes.
          FChildren(std::uint32_t(std::min<std::uint64_t>(TableSize, FClearCode + 2 + pixels))) {
        Reset();
        FWriter.PutCode(FClearCode);
    }

    // With SplitRuns a pixel that repeats the string's last one is looked up
    // in RunNext, others in the children; without it every lookup goes to
    // the children. One call keeps to one of the two. The current string
    // lives in locals here, so the chain of table loads that every pixel
    // waits for never goes through memory.
    template <bool SplitRuns>
    void EncodeRow(const std::uint8_t* pixels, std::int32_t width) {
        std::int32_t x = 0;
        if (FFresh) {
            if (width == 0) return;
            FPrefix = FLast = pixels[x++];
            FFresh = false;
        }
        std::uint32_t prefix = FPrefix, last = FLast;
        std::uint16_t* const runNext = FRunNext;
        for (; x < width; ++x) {
            const std::uint32_t c = pixels[x];
            if (!SplitRuns) {
                std::uint32_t slot;
                if (const std::uint32_t next = FChildren.Find(prefix, c, slot)) {
                    prefix = next;
                    continue;
                }
                FChildren.Add(slot, prefix, c, FLastCode + 1);
            } else if (c == last) {
                if (const std::uint32_t next = runNext[prefix]) {
                    prefix = next;
                    continue;
                }
                runNext[prefix] = std::uint16_t(FLastCode + 1);
            } else {
                last = c;
                std::uint32_t slot;
                if (const std::uint32_t next = FChildren.Find(prefix, c, slot)) {
                    prefix = next;
                    continue;
                }
                FChildren.Add(slot, prefix, c, FLastCode + 1);
            }
            const bool cleared = AddString(prefix, c);
            prefix = c;
            if (cleared) {
                // The next pixel starts a new string, here or in the next row.
                if (x + 1 == width) {
                    FFresh = true;
                    break;
                }
                prefix = last = pixels[++x];
            }
        }
        FPrefix = prefix;
        FLast = last;
    }

    void Finish() {
        FWriter.PutCode(FPrefix);
        FWriter.PutCode(FEndCode);
        FWriter.FlushCodes();
    }

private:
    // The current string, prefix, plus pixel is new and has just been
    // entered as the next code: write prefix, then widen or clear. True
    // after a clear, which pixel, the string it starts, goes before.
    bool AddString(std::uint32_t prefix, std::uint32_t pixel) {
        FWriter.PutCode(prefix);
        FRunNext[++FLastCode] = 0;
        return WidenOrClear(pixel);
    }

    // After a code was assigned: the next code one bit wider at the limit,
    // a clear after code 4094. True after a clear.
    bool WidenOrClear(std::uint32_t pixel) {
        if (FLastCode >= FCodeLimit) {
            FCodeLimit <<= 1;
            ++FWriter.CodeSize;
            return false;
        }
        if (FLastCode < LastCode) return false;
        // Still 12 bits wide: the pending pixel, then the clear code.
        FWriter.PutCode(pixel);
        FWriter.PutCode(FClearCode);
        FChildren.Clear();
        Reset();
        return true;
    }

    void Reset() {
        FLastCode = FEndCode;
        FWriter.CodeSize = FInitialCodeSize + 1;
        FCodeLimit = 1u << FWriter.CodeSize;
        std::fill(FRunNext, FRunNext + FClearCode, std::uint16_t(0));
    }

    TCodeWriter FWriter;
    const std::int32_t FInitialCodeSize;
    const std::uint32_t FClearCode, FEndCode;
    std::uint32_t FLastCode = 0, FCodeLimit = 0;
    std::uint32_t FPrefix = 0; // code of the current string
    std::uint32_t FLast = 0;   // its last pixel
    bool FFresh = true;        // no current string: the next pixel starts one
    TChildren FChildren;
    // Code of string N plus its own last pixel, 0 while there is none; set
    // for each code when it is assigned, for the root codes at each clear.
    std::uint16_t FRunNext[TableSize];
};

// Share of pixels, in thousandths, that repeat the one before them in their
// row, over every fourth row: a guess, so it costs little beside the encoding.
std::uint32_t RunShare(const std::uint8_t* Bits, std::int32_t width, std::int32_t height, std::int64_t stride) {
    std::uint64_t repeats = 0, pixels = 0;
    for (std::int32_t y = 0; y < height; y += 4) {
        const std::uint8_t* row = Bits + y * stride;
        std::uint32_t n = 0;
        for (std::int32_t x = 1; x < width; ++x) n += row[x] == row[x - 1];
        repeats += n;
        pixels += std::uint64_t(width);
    }
    return pixels == 0 ? 0 : std::uint32_t(repeats * 1000 / pixels);
}

// Below this share of repeats the run test costs more in mispredicted
// branches than the run table saves (measured on photographs and noise).
constexpr std::uint32_t SplitRunsFrom = 400;

template <class TChildren, bool SplitRuns>
void EncodePixels(TStream& Stream, const TDIBHeader& Header, bool Interlaced, const TGIFProgressProc* Progress,
                  const std::uint8_t* Bits, std::int32_t initialCodeSize) {
    const std::int32_t width = Header.Width > 0 ? Header.Width : 0;
    const std::int32_t height = Header.Height > 0 ? Header.Height : 0;
    const std::int64_t stride = RowStrideOf(width, Header.BitsPerPixel);

    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    auto encoder = std::make_unique<TEncoder<TChildren>>(Stream, initialCodeSize, pixels);
    if (Progress) (*Progress)(TProgressStage::psStarting, 0, NoText);
    TRowUnpacker rows(width, Header.BitsPerPixel);
    std::uint32_t pass = 0;
    for (std::int32_t row = 0; row < height;) {
        const std::uint8_t* pixels = rows.Unpack(Bits + (std::int64_t(height) - 1 - row) * stride, width);
        if constexpr (SplitRuns)
            encoder->template EncodeRow<true>(pixels, width);
        else
            encoder->template EncodeRow<false>(pixels, width);
        row = Interlaced ? NextInterlacedRow(row, height, pass) : row + 1;
        if (Progress)
            (*Progress)(TProgressStage::psRunning,
                        // The interlaced walk ends past the last row; a share stays at most 100.
                        std::uint8_t(std::min(100.0, std::trunc(double(row) / double(height) * 100.0))), NoText);
    }
    encoder->Finish();
}

void Encode(TStream& Stream, const TDIBHeader& Header, bool Interlaced, const TGIFProgressProc* Progress,
            const std::uint8_t* Bits) {
    const std::int32_t initialCodeSize = Header.BitsPerPixel == 1 ? 2 : Header.BitsPerPixel;
    Stream.WriteByte(std::uint8_t(initialCodeSize));
    switch (Header.BitsPerPixel) {
        case 1:
            return EncodePixels<TDirectChildren<1>, true>(Stream, Header, Interlaced, Progress, Bits, initialCodeSize);
        case 4:
            return EncodePixels<TDirectChildren<4>, true>(Stream, Header, Interlaced, Progress, Bits, initialCodeSize);
        default: {
            const std::int32_t width = std::max(Header.Width, 0);
            if (RunShare(Bits, width, std::max(Header.Height, 0), RowStrideOf(width, 8)) >= SplitRunsFrom)
                return EncodePixels<THashedChildren, true>(Stream, Header, Interlaced, Progress, Bits, initialCodeSize);
            return EncodePixels<THashedChildren, false>(Stream, Header, Interlaced, Progress, Bits, initialCodeSize);
        }
    }
}

template <bool SplitRuns>
void EncodeIndexRows(TStream& Stream, const std::uint8_t* indices, std::int32_t width, std::int32_t height,
                     std::int32_t initialCodeSize) {
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    auto encoder = std::make_unique<TEncoder<THashedChildren>>(Stream, initialCodeSize, pixels);
    for (std::int32_t row = 0; row < height; ++row)
        encoder->template EncodeRow<SplitRuns>(indices + std::int64_t(row) * width, width);
    encoder->Finish();
}

} // namespace

void EncodeLZW(TStream& Stream, const TDIBHeader& Header, bool Interlaced, const TGIFProgressProc& Progress,
               const std::uint8_t* Bits) {
    if (Header.BitsPerPixel != 1 && Header.BitsPerPixel != 4 && Header.BitsPerPixel != 8)
        throw EInvalidGraphicOperation(strings::SGIFEncodeError);
    const TGIFProgressProc* progress = Progress ? &Progress : nullptr;
    try {
        Encode(Stream, Header, Interlaced, progress, Bits);
    } catch (const std::exception& e) {
        if (progress) (*progress)(TProgressStage::psEnding, 0, e.what());
        throw;
    }
    if (progress) (*progress)(TProgressStage::psEnding, 100, NoText);
}

} // namespace kelmora

namespace kelmora {

void EncodeLZWIndices(TStream& Stream, const std::uint8_t* indices, std::int32_t width, std::int32_t height,
                      int tableBits) {
    if (width < 1 || height < 1 || tableBits < 1 || tableBits > 8)
        throw EInvalidGraphicOperation(strings::SGIFEncodeError);
    // The format has no 1-bit code size: two colours are coded as four.
    const std::int32_t initialCodeSize = std::max(tableBits, 2);
    Stream.WriteByte(std::uint8_t(initialCodeSize));
    if (RunShare(indices, width, height, width) >= SplitRunsFrom)
        EncodeIndexRows<true>(Stream, indices, width, height, initialCodeSize);
    else
        EncodeIndexRows<false>(Stream, indices, width, height, initialCodeSize);
}

} // namespace kelmora
