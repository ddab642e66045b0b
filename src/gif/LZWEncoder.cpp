// LZW encoder: the pixels of a paletted bottom-up bitmap (1, 4 or 8 bits per
// pixel) into one frame's image data: minimum code size byte, 255-byte data
// sub-blocks (the last one shorter), 0 terminator.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif/LZW.h"
#include "gif/LZWInternal.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

namespace {

using namespace lzw;

const std::string kNoText;

constexpr std::uint32_t kLastCode = 4094; // a clear code follows its assignment
constexpr std::int32_t kBlockBits = kMaxSubBlock * 8;

// The string table answers "which code is string P plus pixel C?" in two
// parts. When C repeats the last pixel of P (a run, the common case in GIF
// pictures) the answer sits in RunNext[P]: one load from an 8 KiB array. The
// other children are kept by a table of the pixel depth (below). Which part
// holds an entry follows from its own pixels, so a string is looked up in
// exactly the part it was added to.

// A 14-bit offset per pixel value (the top bits of a multiplicative hash).
constexpr std::array<std::uint16_t, 256> MakePixelSpread() {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t c = 0; c < 256; ++c) t[c] = std::uint16_t((c * 2654435761u) >> 18);
    return t;
}
constexpr std::array<std::uint16_t, 256> kPixelSpread = MakePixelSpread();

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
constexpr std::array<std::array<std::uint8_t, 8>, 256> kBits1 = MakeBits1();
constexpr std::array<std::array<std::uint8_t, 2>, 256> kBits4 = MakeBits4();

// 1- and 4-bit pictures: one slot per (code, pixel); never more than 128 KiB.
template <int PixelBits>
class TDirectChildren {
public:
    explicit TDirectChildren(std::uint32_t Codes) : FNext(new std::uint16_t[std::size_t(Codes) << PixelBits]()) {}

    std::uint32_t Find(std::uint32_t Prefix, std::uint32_t Pixel, std::uint32_t& Slot) const {
        Slot = Prefix << PixelBits | Pixel;
        return FNext[Slot];
    }
    void Add(std::uint32_t Slot, std::uint32_t /*Prefix*/, std::uint32_t /*Pixel*/, std::uint32_t Code) {
        FNext[Slot] = std::uint16_t(Code);
        FUsed[FUsedCount++] = std::uint16_t(Slot);
    }
    // Empties only the slots filled since the last clear.
    void Clear() {
        for (std::uint32_t i = 0; i < FUsedCount; ++i) FNext[FUsed[i]] = 0;
        FUsedCount = 0;
    }

private:
    std::unique_ptr<std::uint16_t[]> FNext;
    std::uint16_t FUsed[kTableSize];
    std::uint32_t FUsedCount = 0;
};

// 8-bit pictures: open addressing over a power of two of slots, at most four
// per string the picture can make (16384 for a full table), so probes stay
// short and small pictures clear little. A slot holds the (prefix, pixel) key
// in the high 20 bits and the entry's code in the low 12; 0 is empty (codes
// start above the end code), so a probe costs one load.
class THashedChildren {
public:
    static constexpr int kCodeBits = 12;
    static constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;
    static constexpr std::uint32_t kMaxSlots = 1u << 14;

    explicit THashedChildren(std::uint64_t Strings) {
        std::uint32_t slots = 64;
        while (slots < kMaxSlots && slots < 4 * Strings) slots <<= 1;
        FMask = slots - 1;
        FSlots.reset(new std::uint32_t[slots]());
    }

    // Slot of (prefix, pixel): prefix * 4 XOR the pixel's offset, so each
    // pixel value's entries lie 4 apart and a probe that meets another entry
    // usually finds the next slot free.
    std::uint32_t Find(std::uint32_t Prefix, std::uint32_t Pixel, std::uint32_t& Slot) const {
        const std::uint32_t key = Prefix << 8 | Pixel;
        std::uint32_t s = ((Prefix << 2) ^ kPixelSpread[Pixel]) & FMask;
        std::uint32_t e;
        while ((e = FSlots[s]) != 0 && (e >> kCodeBits) != key) s = (s + 1) & FMask;
        Slot = s;
        return e & kCodeMask;
    }
    void Add(std::uint32_t Slot, std::uint32_t Prefix, std::uint32_t Pixel, std::uint32_t Code) {
        FSlots[Slot] = (Prefix << 8 | Pixel) << kCodeBits | Code;
        FUsed[FUsedCount++] = std::uint16_t(Slot);
    }
    void Clear() {
        for (std::uint32_t i = 0; i < FUsedCount; ++i) FSlots[FUsed[i]] = 0;
        FUsedCount = 0;
    }

private:
    std::uint32_t FMask = 0;
    std::unique_ptr<std::uint32_t[]> FSlots;
    std::uint16_t FUsed[kTableSize];
    std::uint32_t FUsedCount = 0;
};
static_assert(THashedChildren::kMaxSlots - 1 <= 0xFFFF, "slot numbers fit the list of used slots");

class TCodeWriter {
public:
    explicit TCodeWriter(TStream& Stream) : FStream(Stream) {}

    std::int32_t CodeSize = 0;

    void PutCode(std::uint32_t Code) {
        std::uint8_t* p = Buffer() + (FBitPos >> 3);
        const std::uint32_t v = Code << (FBitPos & 7);
        p[0] = std::uint8_t(p[0] | v);
        p[1] = std::uint8_t(v >> 8);
        p[2] = std::uint8_t(v >> 16);
        FBitPos += CodeSize;
        if (FBitPos >= kBlockBits) {
            FBlock[0] = kMaxSubBlock;
            FStream.WriteBuffer(FBlock, kMaxSubBlock + 1);
            Buffer()[0] = Buffer()[kMaxSubBlock];
            Buffer()[1] = Buffer()[kMaxSubBlock + 1];
            std::memset(Buffer() + 2, 0, kMaxSubBlock);
            FBitPos -= kBlockBits;
        }
    }

    void FlushCodes() {
        const std::int32_t n = (FBitPos + 7) / 8;
        if (n > 0) {
            FBlock[0] = std::uint8_t(n);
            FStream.WriteBuffer(FBlock, std::size_t(n) + 1);
        }
        FStream.WriteByte(0);
    }

private:
    std::uint8_t* Buffer() { return FBlock + 1; }

    TStream& FStream;
    std::int32_t FBitPos = 0;
    // The length byte, then the 260-byte code buffer.
    std::uint8_t FBlock[1 + kCodeBufferSize] = {};
};

// One row of 1- or 4-bit pixels as one byte per pixel, a source byte at a time.
class TRowUnpacker {
public:
    TRowUnpacker(std::int32_t Width, std::int32_t Bpp) : FBpp(Bpp) {
        // Whole source bytes are expanded, so the row has room for the padding pixels of the last one.
        if (Bpp != 8) FRow.resize(std::size_t(Width) + 8);
    }

    const std::uint8_t* Unpack(const std::uint8_t* Bits, std::int32_t Width) {
        if (FBpp == 8) return Bits;
        std::uint8_t* out = FRow.data();
        if (FBpp == 1)
            for (std::int32_t i = 0, n = (Width + 7) / 8; i < n; ++i) std::memcpy(out + 8 * i, &kBits1[Bits[i]], 8);
        else
            for (std::int32_t i = 0, n = (Width + 1) / 2; i < n; ++i) std::memcpy(out + 2 * i, &kBits4[Bits[i]], 2);
        return out;
    }

private:
    std::int32_t FBpp;
    std::vector<std::uint8_t> FRow;
};

// The running state of one call: the current string, the last code assigned
// and the code width, with the string table's run part.
template <class TChildren>
class TEncoder {
public:
    TEncoder(TStream& Stream, std::int32_t InitialCodeSize, std::uint64_t Pixels)
        : FWriter(Stream), FInitialCodeSize(InitialCodeSize), FClearCode(1u << InitialCodeSize),
          FEndCode(FClearCode + 1), FChildren(std::uint32_t(std::min<std::uint64_t>(kTableSize, FClearCode + 2 + Pixels))) {
        Reset();
        FWriter.PutCode(FClearCode);
    }

    void EncodeRow(const std::uint8_t* Pixels, std::int32_t Width) {
        std::int32_t x = 0;
        if (FFresh) {
            if (Width == 0) return;
            StartString(Pixels[x++]);
        }
        for (; x < Width; ++x) {
            const std::uint32_t c = Pixels[x];
            if (c == FLast) {
                if (const std::uint32_t next = FRunNext[FPrefix]) {
                    FPrefix = next;
                    continue;
                }
                FRunNext[FPrefix] = std::uint16_t(FLastCode + 1);
            } else {
                FLast = c;
                std::uint32_t slot;
                if (const std::uint32_t next = FChildren.Find(FPrefix, c, slot)) {
                    FPrefix = next;
                    continue;
                }
                FChildren.Add(slot, FPrefix, c, FLastCode + 1);
            }
            if (AddString(c) && x + 1 < Width) StartString(Pixels[++x]);
        }
    }

    void Finish() {
        FWriter.PutCode(FPrefix);
        FWriter.PutCode(FEndCode);
        FWriter.FlushCodes();
    }

private:
    void StartString(std::uint32_t Pixel) {
        FPrefix = FLast = Pixel;
        FFresh = false;
    }

    // The current string plus Pixel is new and has just been entered as the
    // next code: write the string's code, start a new one at Pixel, widen or
    // clear. True after a clear: the next pixel starts a new string.
    bool AddString(std::uint32_t Pixel) {
        FWriter.PutCode(FPrefix);
        FRunNext[++FLastCode] = 0;
        FPrefix = Pixel;
        if (FLastCode >= FCodeLimit) {
            FCodeLimit <<= 1;
            ++FWriter.CodeSize;
            return false;
        }
        if (FLastCode < kLastCode) return false;
        // Still 12 bits wide: the pending pixel, then the clear code.
        FWriter.PutCode(FPrefix);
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
        FFresh = true;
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
    std::uint16_t FRunNext[kTableSize];
};

template <class TChildren>
void EncodePixels(TStream& Stream, const TDIBHeader& Header, bool Interlaced, const TGIFProgressProc* Progress,
                  const std::uint8_t* Bits, std::int32_t InitialCodeSize) {
    const std::int32_t width = Header.Width > 0 ? Header.Width : 0;
    const std::int32_t height = Header.Height > 0 ? Header.Height : 0;
    const std::int64_t stride = RowStrideOf(width, Header.BitsPerPixel);

    auto encoder = std::make_unique<TEncoder<TChildren>>(Stream, InitialCodeSize, std::uint64_t(width) * std::uint64_t(height));
    if (Progress) (*Progress)(TProgressStage::psStarting, 0, kNoText);
    TRowUnpacker rows(width, Header.BitsPerPixel);
    std::uint32_t pass = 0;
    for (std::int32_t row = 0; row < height;) {
        encoder->EncodeRow(rows.Unpack(Bits + (std::int64_t(height) - 1 - row) * stride, width), width);
        row = Interlaced ? NextInterlacedRow(row, height, pass) : row + 1;
        if (Progress)
            (*Progress)(TProgressStage::psRunning,
                        // The interlaced walk ends past the last row; a share stays at most 100.
                        std::uint8_t(std::min(100.0, std::trunc(double(row) / double(height) * 100.0))), kNoText);
    }
    encoder->Finish();
}

void Encode(TStream& Stream, const TDIBHeader& Header, bool Interlaced, const TGIFProgressProc* Progress,
            const std::uint8_t* Bits) {
    const std::int32_t initialCodeSize = Header.BitsPerPixel == 1 ? 2 : Header.BitsPerPixel;
    Stream.WriteByte(std::uint8_t(initialCodeSize));
    switch (Header.BitsPerPixel) {
    case 1:
        return EncodePixels<TDirectChildren<1>>(Stream, Header, Interlaced, Progress, Bits, initialCodeSize);
    case 4:
        return EncodePixels<TDirectChildren<4>>(Stream, Header, Interlaced, Progress, Bits, initialCodeSize);
    default:
        return EncodePixels<THashedChildren>(Stream, Header, Interlaced, Progress, Bits, initialCodeSize);
    }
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
    if (progress) (*progress)(TProgressStage::psEnding, 100, kNoText);
}

} // namespace kelmora
