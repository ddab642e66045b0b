// LZW encoder: the pixels of a paletted bottom-up bitmap (1, 4 or 8 bits per
// pixel) into one frame's image data: minimum code size byte, 255-byte data
// sub-blocks (the last one shorter), 0 terminator.
#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "gif/LZW.h"
#include "gif/LZWInternal.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

namespace {

using namespace lzw;

const std::string kNoText;

// Slots of the hash index: load below a quarter for the at most 3838 strings.
constexpr std::int32_t kHashSize = 17777;
constexpr std::uint32_t kLastCode = 4094;  // a clear code follows its assignment
constexpr std::int32_t kBlockBits = kMaxSubBlock * 8;

// A slot holds a whole string-table entry: the (prefix, pixel) key in the
// high 20 bits and the entry's code in the low 12; 0 is empty (codes start
// above the end code). A probe thus costs one load, not two dependent ones.
constexpr int kSlotCodeBits = 12;
constexpr std::uint32_t kSlotCodeMask = (1u << kSlotCodeBits) - 1;

// A 14-bit offset per pixel value (the top bits of a multiplicative hash).
// The slot of (prefix, pixel) is prefix * 4 XOR the pixel's offset: the
// pixel's part is looked up off the chain of dependent steps that every pixel
// waits for, leaving a shift and an XOR on it; each pixel value's entries
// lie 4 slots apart, so a probe that meets another entry usually finds the
// next slot free, and entries of consecutive prefixes share cache lines.
constexpr std::array<std::uint16_t, 256> MakePixelSpread() {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t c = 0; c < 256; ++c) t[c] = std::uint16_t((c * 2654435761u) >> 18);
    return t;
}
constexpr std::array<std::uint16_t, 256> kPixelSpread = MakePixelSpread();
static_assert((std::int32_t(kTableSize - 1) << 2 | 0x3FFF) < kHashSize, "slots stay inside the index");

struct TEncodeTables {
    std::uint32_t Hash[kHashSize];
};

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

void Encode(TStream& Stream, const TDIBHeader& Header, bool Interlaced, const TGIFProgressProc* Progress,
            const std::uint8_t* Bits) {
    const std::int32_t width = Header.Width > 0 ? Header.Width : 0;
    const std::int32_t height = Header.Height > 0 ? Header.Height : 0;
    const std::int32_t bpp = Header.BitsPerPixel;
    const std::int64_t stride = RowStrideOf(width, bpp);

    const std::int32_t initialCodeSize = bpp == 1 ? 2 : bpp;
    Stream.WriteByte(std::uint8_t(initialCodeSize));

    auto tables = std::make_unique<TEncodeTables>();
    std::uint32_t* const hash = tables->Hash;

    const std::uint32_t clearCode = 1u << initialCodeSize;
    const std::uint32_t endCode = clearCode + 1;
    std::uint32_t lastCode = endCode;
    TCodeWriter writer(Stream);
    writer.CodeSize = initialCodeSize + 1;
    std::uint32_t codeLimit = 1u << writer.CodeSize;
    std::uint32_t prefix = 0;
    std::uint32_t length = 0;

    writer.PutCode(clearCode);
    if (Progress) (*Progress)(TProgressStage::psStarting, 0, kNoText);

    auto addPixel = [&](std::uint32_t c) {
        ++length;
        if (length == 1) {
            prefix = c;
            return;
        }
        // Slot from the (prefix, pixel) pair alone: a hash over the whole string degenerates on long runs.
        const std::uint32_t key = prefix << 8 | c;
        std::int32_t slot = std::int32_t((prefix << 2) ^ kPixelSpread[c]);
        std::uint32_t e;
        while ((e = hash[slot]) != 0 && (e >> kSlotCodeBits) != key)
            if (++slot == kHashSize) slot = 0;
        if (e != 0) {
            prefix = e & kSlotCodeMask;
            return;
        }
        writer.PutCode(prefix);
        ++lastCode;
        hash[slot] = key << kSlotCodeBits | lastCode;
        prefix = c;
        length = 1;
        if (lastCode >= codeLimit) {
            codeLimit <<= 1;
            ++writer.CodeSize;
        } else if (lastCode >= kLastCode) {
            // Still 12 bits wide: the pending pixel, then the clear code.
            writer.PutCode(prefix);
            writer.PutCode(clearCode);
            length = 0;
            lastCode = endCode;
            writer.CodeSize = initialCodeSize + 1;
            codeLimit = 1u << writer.CodeSize;
            std::memset(hash, 0, sizeof tables->Hash);
        }
    };

    std::uint32_t pass = 0;
    for (std::int32_t row = 0; row < height;) {
        const std::uint8_t* bits = Bits + (std::int64_t(height) - 1 - row) * stride;
        switch (bpp) {
        case 1:
            for (std::int32_t x = 0; x < width; ++x) addPixel((bits[x >> 3] >> (7 - (x & 7))) & 1u);
            break;
        case 4:
            for (std::int32_t x = 0; x < width; ++x) addPixel((x & 1) ? bits[x >> 1] & 15u : bits[x >> 1] >> 4);
            break;
        default:
            for (std::int32_t x = 0; x < width; ++x) addPixel(bits[x]);
            break;
        }
        row = Interlaced ? NextInterlacedRow(row, height, pass) : row + 1;
        if (Progress)
            (*Progress)(TProgressStage::psRunning,
                        // The interlaced walk ends past the last row; a share stays at most 100.
                        std::uint8_t(std::min(100.0, std::trunc(double(row) / double(height) * 100.0))), kNoText);
    }

    writer.PutCode(prefix);
    writer.PutCode(endCode);
    writer.FlushCodes();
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
