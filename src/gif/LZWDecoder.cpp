// LZW decoder of one GIF frame's code stream into a bottom-up paletted pixel area.
//
// Code stream layout:
//   byte 0      minimum code size (2 to 9)
//   byte 1      length n of a data sub-block (a 0 adds nothing, reading goes on)
//   n bytes     data; all sub-blocks joined form one bit string, codes packed
//               least significant bit first, 3 to 12 bits wide
//   ...         further sub-blocks, then a 0 terminator (may be missing)
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <string>

#include "gif/LZW.h"
#include "gif/LZWInternal.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

std::int32_t NextInterlacedRow(std::int32_t Row, std::int32_t Height, std::uint32_t& Pass) {
    const std::int64_t step = Pass <= 1 ? 8 : Pass == 2 ? 4 : 2;
    const std::int64_t next = std::int64_t(Row) + step;
    if (next < Height) return std::int32_t(next);
    switch (Pass) {
    case 0:
        Pass = 1;
        if (Height > 4) return 4;
        [[fallthrough]];
    case 1:
        Pass = 2;
        if (Height > 2) return 2;
        [[fallthrough]];
    case 2:
        Pass = 3;
        return 1;
    default:
        // Past the last row: the picture is complete.
        return next > INT32_MAX ? INT32_MAX : std::int32_t(next);
    }
}

namespace {

using namespace lzw;

const std::string kNoText;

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
    explicit TStreamSource(TStream& Stream)
        : FStream(Stream), FSize(Stream.GetSize()), FPos(Stream.GetPosition()) {}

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

struct TGIFCodeReader {
    std::int32_t BitPos = 0;
    std::int32_t BitLimit = 0;
    std::int32_t CodeSize = 0;
    std::int32_t CodeMask = 0;
    // Up to three bytes carried over from the previous sub-block, then one sub-block.
    std::uint8_t Buffer[kCodeBufferSize] = {};
};

constexpr std::uint16_t kEndOfData = 0xFFFF;

// Brings the next code's bits into the buffer; false when the data is exhausted.
template <class Source>
[[gnu::noinline]] bool Refill(Source& Src, TGIFCodeReader& R) {
    while (R.BitPos + R.CodeSize > R.BitLimit) {
        if (!Src.HasData()) return false;
        const std::int32_t k = R.BitPos >> 3;
        std::memmove(R.Buffer, R.Buffer + k, 3);
        R.BitPos &= 7;
        R.BitLimit -= 8 * k;
        const std::uint8_t n = Src.ReadByte();
        if (n > 0) {
            Src.Read(R.Buffer + (R.BitLimit >> 3), n);
            R.BitLimit += 8 * n;
        }
    }
    return true;
}

template <class Source>
inline std::uint16_t ReadNextCode(Source& Src, TGIFCodeReader& R) {
    if (R.BitPos + R.CodeSize > R.BitLimit && !Refill(Src, R)) return kEndOfData;
    const std::uint8_t* p = R.Buffer + (R.BitPos >> 3);
    const std::uint32_t value = (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16) >>
                                (R.BitPos & 7);
    R.BitPos += R.CodeSize;
    return std::uint16_t(value & std::uint32_t(R.CodeMask));
}

struct TGIFPixelWriter {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Column = 0;
    std::int32_t Row = 0;
    std::int32_t BitsPerPixel = 8;
    std::uint32_t Pass = 0;
    bool Interlaced = false;
    std::int64_t RowStride = 0;
    std::uint8_t* Pixels = nullptr;
    std::uint8_t* RowStart = nullptr;

    void SetRowStart() {
        // A width of 0 has no pixel storage at all.
        RowStart = Row < Height && Width > 0 ? Pixels + (std::int64_t(Height) - 1 - Row) * RowStride : nullptr;
    }

    void NextRow() {
        Column = 0;
        Row = Interlaced ? NextInterlacedRow(Row, Height, Pass) : Row + 1;
        SetRowStart();
    }

    void StorePixel(std::uint8_t Value) {
        if (Row >= Height) return;
        if (Width > 0) {
            switch (BitsPerPixel) {
            case 1: {
                std::uint8_t& b = RowStart[Column >> 3];
                const std::uint8_t bits = std::uint8_t(Value << (7 - (Column & 7)));
                b = (Column & 7) == 0 ? bits : std::uint8_t(b | bits);
                break;
            }
            case 4: {
                std::uint8_t& b = RowStart[Column >> 1];
                b = (Column & 1) == 0 ? std::uint8_t(Value << 4) : std::uint8_t(b | Value);
                break;
            }
            default:
                RowStart[Column] = Value;
                break;
            }
        }
        if (++Column >= Width) NextRow();
    }

    // Count pixels in stream order, one row segment at a time. 1 and 4 bits
    // per pixel collect a byte in a register and store it once, with the same
    // result as StorePixel pixel by pixel (the first pixel of a byte sets it).
    void StorePixels(const std::uint8_t* Values, std::int32_t Count) {
        if (Width <= 0) {
            for (std::int32_t i = 0; i < Count && Row < Height; ++i) StorePixel(Values[i]);
            return;
        }
        while (Count > 0 && Row < Height) {
            const std::int32_t take = Count < Width - Column ? Count : Width - Column;
            switch (BitsPerPixel) {
            case 1:
                PackSegment<1>(Values, take);
                break;
            case 4:
                PackSegment<4>(Values, take);
                break;
            default:
                std::memcpy(RowStart + Column, Values, std::size_t(take));
                break;
            }
            Values += take;
            Count -= take;
            Column += take;
            if (Column >= Width) NextRow();
        }
    }

    template <int Bits>
    void PackSegment(const std::uint8_t* Values, std::int32_t Count) {
        constexpr std::int32_t perByte = 8 / Bits;
        std::uint8_t* p = RowStart + Column / perByte;
        std::int32_t slot = Column % perByte;
        std::uint8_t acc = slot == 0 ? 0 : *p;
        for (std::int32_t i = 0; i < Count; ++i) {
            acc = std::uint8_t(acc | std::uint8_t(Values[i] << (8 - Bits * (slot + 1))));
            if (++slot == perByte) {
                *p++ = acc;
                acc = 0;
                slot = 0;
            }
        }
        if (slot != 0) *p = acc;
    }
};

inline void StoreLittleEndian(std::uint8_t* Dest, std::uint64_t Value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(Dest, &Value, 8);
    } else {
        for (int i = 0; i < 8; ++i) Dest[i] = std::uint8_t(Value >> (8 * i));
    }
}

inline std::uint64_t LoadLittleEndian(const std::uint8_t* Src) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, Src, 8);
    } else {
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(Src[i]) << (8 * i);
    }
    return v;
}

// Eight 4-bit pixels (one per byte of Pixels, first in the low byte) ORed
// into four bytes, high nibble first.
inline void OrNibbles(std::uint8_t* Dest, std::uint64_t Pixels) {
    std::uint64_t packed = ((Pixels & 0x00FF00FF00FF00FFull) << 4) | ((Pixels >> 8) & 0x00FF00FF00FF00FFull);
    packed = (packed | packed >> 8) & 0x0000FFFF0000FFFFull;
    packed = (packed | packed >> 16) & 0xFFFFFFFFull;
    for (int i = 0; i < 4; ++i) Dest[i] = std::uint8_t(Dest[i] | (packed >> (8 * i)));
}

// Eight pixels of 0 or 1 gathered into a byte (first pixel in bit 7) and ORed
// into two bytes from bit Shift on.
inline void OrBits(std::uint8_t* Dest, std::uint64_t Pixels, std::uint32_t Shift) {
    const std::uint32_t bits = std::uint32_t((Pixels * 0x8040201008040201ull) >> 56) << 8 >> Shift;
    Dest[0] = std::uint8_t(Dest[0] | (bits >> 8));
    Dest[1] = std::uint8_t(Dest[1] | bits);
}

constexpr std::uint32_t kChunk = 8; // pixels per chunk of a string

// The string table. Prefix and Suffix follow the stream's codes. Kept only
// while the table is sound: Length (pixel count of each entry's string);
// Chunk, the string's last 1 to 8 pixels (its length's remainder, 8 when it
// divides), first of them in the low byte and zeros after; Head, the entry
// whose string is everything before them (a multiple of 8 pixels long); and
// Where, an earlier copy of the string in the pixel area, or none.
struct TDecodeTables {
    std::uint16_t Prefix[kTableSize];
    std::uint8_t Suffix[kTableSize];
    std::uint16_t Length[kTableSize];
    std::uint16_t Head[kTableSize];
    std::uint64_t Chunk[kTableSize];
    const std::uint8_t* Where[kTableSize];
    std::uint8_t Stack[kStackSize + kChunk]; // room for a chunk's zeros past the end
};

// The table string of Code (Count pixels, sound table) into Dest, back to
// front one chunk at a time; up to 7 zero bytes follow at Dest + Count.
inline void ExpandString(std::uint8_t* Dest, std::uint32_t Code, std::uint32_t Count, const std::uint64_t* Chunk,
                         const std::uint16_t* Head) {
    std::uint32_t pos = Count - (((Count - 1) & (kChunk - 1)) + 1);
    StoreLittleEndian(Dest + pos, Chunk[Code]);
    while (pos > 0) {
        Code = Head[Code];
        pos -= kChunk;
        StoreLittleEndian(Dest + pos, Chunk[Code]);
    }
}

// Chunk and Head of the entry (Old's string, then Pixel). Head is read only
// for strings longer than a chunk, so shorter ones leave it alone.
inline void ExtendString(std::uint32_t Entry, std::uint32_t Old, std::uint32_t OldLength, std::uint8_t Pixel,
                         std::uint64_t* Chunk, std::uint16_t* Head) {
    if (OldLength < kChunk) {
        Chunk[Entry] = Chunk[Old] | std::uint64_t(Pixel) << (8 * OldLength);
        return;
    }
    const std::uint32_t k = ((OldLength - 1) & (kChunk - 1)) + 1;
    if (k == kChunk) {
        Chunk[Entry] = Pixel;
        Head[Entry] = std::uint16_t(Old);
    } else {
        Chunk[Entry] = Chunk[Old] | std::uint64_t(Pixel) << (8 * k);
        Head[Entry] = Head[Old];
    }
}


// Count bytes from an earlier, non-overlapping part of the pixel area.
inline void CopyString(std::uint8_t* Dest, const std::uint8_t* Src, std::uint32_t Count) {
    if (Count >= 8 && Count <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, Src, 8);
        std::memcpy(&b, Src + Count - 8, 8);
        std::memcpy(Dest, &a, 8);
        std::memcpy(Dest + Count - 8, &b, 8);
    } else if (Count >= 4 && Count < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, Src, 4);
        std::memcpy(&b, Src + Count - 4, 4);
        std::memcpy(Dest, &a, 4);
        std::memcpy(Dest + Count - 4, &b, 4);
    } else if (Count < 4) {
        for (std::uint32_t i = 0; i < Count; ++i) Dest[i] = Src[i];
    } else {
        std::memcpy(Dest, Src, Count);
    }
}

[[noreturn]] void Corrupt() { throw EInvalidGraphicOperation(strings::SGIFCorrupt); }

template <class Source>
void Decode(Source& Src, const TDIBHeader& Header, bool Interlaced, int ColorDepth, std::uint8_t* Pixels,
            const TGIFProgressProc* Progress) {
    // Only what can be read before it is written is set: Prefix and Suffix
    // (a corrupt stream may walk any slot), and the fixed codes' entries.
    std::unique_ptr<TDecodeTables> tables(new TDecodeTables);
    std::memset(tables->Prefix, 0, sizeof tables->Prefix);
    std::memset(tables->Suffix, 0, sizeof tables->Suffix);
    std::memset(tables->Where, 0, sizeof tables->Where);
    std::uint16_t* const prefix = tables->Prefix;
    std::uint8_t* const suffix = tables->Suffix;
    std::uint16_t* const length = tables->Length;
    std::uint8_t* const stack = tables->Stack;
    const std::uint8_t** const where = tables->Where;
    std::uint64_t* const chunk = tables->Chunk;
    std::uint16_t* const head = tables->Head;

    if (Progress) (*Progress)(TProgressStage::psStarting, 0, kNoText);

    const std::int32_t initialCodeSize = Src.ReadByte();
    if (initialCodeSize < kMinCodeSize || initialCodeSize > kMaxInitialCodeSize)
        throw EInvalidGraphicOperation(strings::SGIFCodeSize);

    TGIFCodeReader reader;
    reader.CodeSize = initialCodeSize + 1;
    reader.CodeMask = (1 << reader.CodeSize) - 1;

    TGIFPixelWriter w;
    w.Width = Header.Width > 0 ? Header.Width : 0;
    w.Height = Header.Height > 0 ? Header.Height : 0;
    w.BitsPerPixel = Header.BitsPerPixel;
    w.Interlaced = Interlaced;
    w.RowStride = RowStrideOf(w.Width, w.BitsPerPixel);
    w.Pixels = Pixels;
    w.SetRowStart();

    const std::uint32_t pixelMask = (1u << ColorDepth) - 1;
    const std::uint32_t clearCode = 1u << initialCodeSize;
    // Codes up to rootMax are single pixels. With a colour depth below the
    // code size that is the pixel mask; with a deeper colour table than the
    // code size (seen in real files) the table starts at the clear code as
    // usual, so those codes are strings, not pixels.
    const std::uint32_t rootMax = std::min(pixelMask, clearCode - 1);
    const std::uint32_t endCode = clearCode + 1;
    const std::uint32_t firstFreeCode = clearCode + 2;
    std::uint32_t nextFreeCode = firstFreeCode;
    std::uint32_t codeLimit = 1u << reader.CodeSize;
    std::uint32_t oldCode = 0;
    std::uint8_t firstPixel = 0;
    bool tableFull = false;
    const bool direct8 = w.BitsPerPixel == 8 && w.Width > 0;

    // Codes up to the pixel mask are single pixels; the never-written slots
    // between the mask and the first free code expand to two pixels (0, 0).
    // Entries above both are written before a sound table reads them.
    for (std::uint32_t c = 0; c < firstFreeCode; ++c) {
        length[c] = c <= rootMax ? 1 : 2;
        chunk[c] = c <= rootMax ? c : 0;
        head[c] = 0;
    }
    // Sound: every entry made since the last clear extends an older entry of
    // the same run or a fixed code, so Length holds and each string can be
    // copied from where it was last written, or else written back to front by
    // walking its prefixes. A code that refers past the table (corrupt data)
    // ends that until the next clear; strings are then walked one pixel at a
    // time onto the stack, bounded by its size.
    bool sound = true;
    bool firstCode = true;
    // At 8 bits per pixel: where the previous code's string lies when it and
    // the pixel after it share a row, so the next entry's string is there.
    const std::uint8_t* previous = nullptr;

    // The common case in a tight loop with its state in registers: a sound
    // table at 8 bits per pixel without progress reports, known codes whose
    // strings are in a chunk or at a known place and end before the row does. Takes Code and the
    // codes after it; returns the first one it leaves to the general loop.
    const std::int64_t lastChunkColumn = w.RowStride - std::int64_t(kChunk);
    auto fastRun = [&](auto BitsTag, std::uint32_t Code) -> std::uint32_t {
        constexpr int kBits = decltype(BitsTag)::value;
        if (!sound || w.Row >= w.Height) return Code;
        std::uint32_t old = oldCode;
        std::uint32_t nfc = nextFreeCode;
        if (old > rootMax && old >= nfc) return Code;
        std::int32_t bitPos = reader.BitPos;
        std::int32_t bitLimit = reader.BitLimit;
        std::int32_t codeSize = reader.CodeSize;
        std::uint32_t codeMask = std::uint32_t(reader.CodeMask);
        std::uint32_t limit = codeLimit;
        bool full = tableFull;
        std::int32_t column = w.Column;
        std::uint8_t* const rowStart = w.RowStart;
        const std::int32_t width = w.Width;
        const std::uint8_t* prev = previous;
        std::uint8_t fp = firstPixel;
        std::uint32_t c = Code;
        while (c < nfc && c != clearCode && c != endCode) {
            const std::uint32_t n = length[c];
            if (std::int64_t(column) + n >= width) break;
            std::uint8_t* start = nullptr;
            if constexpr (kBits == 8) {
                start = rowStart + column;
                if (n <= kChunk && column <= lastChunkColumn) {
                    const std::uint64_t v = chunk[c];
                    StoreLittleEndian(start, v);
                    fp = std::uint8_t(v);
                } else {
                    const std::uint8_t* const from = where[c];
                    if (!from) break;
                    CopyString(start, from, n);
                    fp = *start;
                }
            } else if constexpr (kBits == 4) {
                // Pairs of pixels into bytes, high nibble first; an odd column
                // starts with a zero pixel so the first byte merges with its
                // left neighbour. Bytes past the string are zero.
                const std::uint32_t odd = std::uint32_t(column) & 1;
                std::uint8_t* d = rowStart + (column >> 1);
                if (n + odd <= kChunk) {
                    if ((column >> 1) + 4 > w.RowStride) break;
                    const std::uint64_t v = chunk[c];
                    OrNibbles(d, v << (8 * odd));
                    fp = std::uint8_t(v);
                } else {
                    // Longer strings: expanded, then 8 pixels at a time.
                    if ((column >> 1) + (std::int64_t(n) + 1) / 2 + 4 > w.RowStride) break;
                    StoreLittleEndian(stack + n, 0);
                    ExpandString(stack, c, n, chunk, head);
                    const std::uint8_t* from = stack;
                    std::uint32_t left = n;
                    if (odd) {
                        *d++ |= *from++;
                        --left;
                    }
                    for (;;) {
                        OrNibbles(d, LoadLittleEndian(from));
                        if (left <= kChunk) break;
                        d += 4;
                        from += kChunk;
                        left -= kChunk;
                    }
                    fp = stack[0];
                }
            } else {
                // Eight pixels of 0 or 1 into one byte, first pixel in bit 7,
                // then shifted to the column's bit.
                std::uint8_t* d = rowStart + (column >> 3);
                const std::uint32_t shift = std::uint32_t(column) & 7;
                if (n <= kChunk) {
                    if ((column >> 3) + 2 > w.RowStride) break;
                    const std::uint64_t v = chunk[c];
                    OrBits(d, v, shift);
                    fp = std::uint8_t(v);
                } else {
                    if ((column >> 3) + (std::int64_t(n) + 7) / 8 + 2 > w.RowStride) break;
                    StoreLittleEndian(stack + n, 0);
                    ExpandString(stack, c, n, chunk, head);
                    for (std::uint32_t i = 0; i < n; i += kChunk) OrBits(d++, LoadLittleEndian(stack + i), shift);
                    fp = stack[0];
                }
            }
            if (!full) {
                prefix[nfc] = std::uint16_t(old);
                suffix[nfc] = fp;
                if (nfc > rootMax) {
                    const std::uint32_t oldLength = length[old];
                    length[nfc] = std::uint16_t(oldLength + 1);
                    where[nfc] = prev;
                    ExtendString(nfc, old, oldLength, fp, chunk, head);
                }
                if (++nfc >= limit) {
                    if (codeSize == kMaxCodeSize) {
                        full = true;
                    } else {
                        ++codeSize;
                        limit <<= 1;
                        codeMask = limit - 1;
                    }
                }
            }
            old = c;
            column += std::int32_t(n);
            prev = start;
            if (bitPos + codeSize > bitLimit) {
                reader.BitPos = bitPos;
                reader.CodeSize = codeSize;
                const bool more = Refill(Src, reader);
                bitPos = reader.BitPos;
                bitLimit = reader.BitLimit;
                if (!more) {
                    c = kEndOfData;
                    break;
                }
            }
            const std::uint8_t* p = reader.Buffer + (bitPos >> 3);
            c = ((std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16) >> (bitPos & 7)) &
                codeMask;
            bitPos += codeSize;
        }
        reader.BitPos = bitPos;
        reader.BitLimit = bitLimit;
        reader.CodeSize = codeSize;
        reader.CodeMask = std::int32_t(codeMask);
        nextFreeCode = nfc;
        codeLimit = limit;
        tableFull = full;
        oldCode = old;
        firstPixel = fp;
        w.Column = column;
        previous = prev;
        return c;
    };

    std::uint32_t code = ReadNextCode(Src, reader);
    while (code != endCode && code != kEndOfData && w.Row < w.Height) {
        if (code == clearCode || firstCode) {
            // Encoders may send clear codes back to back, or a clear right
            // before the end code: neither stands for a pixel.
            while (code == clearCode) {
                reader.CodeSize = initialCodeSize + 1;
                codeLimit = 1u << reader.CodeSize;
                reader.CodeMask = std::int32_t(codeLimit - 1);
                nextFreeCode = firstFreeCode;
                code = ReadNextCode(Src, reader);
            }
            if (code == kEndOfData || code == endCode) break;
            firstCode = false;
            oldCode = code;
            firstPixel = std::uint8_t(code & pixelMask);
            // A code above the mask is stored here as one masked pixel, which
            // is not its string in the table: no copy of it to point to.
            previous = direct8 && code <= rootMax && w.Column + 1 < w.Width ? w.RowStart + w.Column : nullptr;
            w.StorePixel(firstPixel);
            tableFull = false;
            sound = true;
        } else {
            const bool unknown = code >= nextFreeCode; // KwKwK, or a code past the table
            if (sound && oldCode > rootMax && oldCode >= nextFreeCode) sound = false;
            std::uint32_t n = 0;
            if (sound) n = unknown ? std::uint32_t(length[oldCode]) + 1 : length[code];
            // The string of the entry this code makes: the previous string and its next pixel.
            const std::uint8_t* made = previous;
            // What a known code writes is its string in the table; what an
            // unknown one writes need not be (a code at or below the mask is a
            // single pixel in the table, and the pixel after the previous
            // string comes from the previous code, not the table).
            const bool tableString = !unknown;
            if (sound && n <= kChunk && std::int64_t(w.Column) + kChunk <= w.RowStride &&
                std::int64_t(w.Column) + n <= w.Width && direct8) {
                // One store; the zeros past the string's end fall on pixels
                // not reached yet (or on row padding), which are zero anyway.
                std::uint8_t* const start = w.RowStart + w.Column;
                const std::uint64_t v =
                    unknown ? chunk[oldCode] | std::uint64_t(firstPixel) << (8 * (n - 1)) : chunk[code];
                StoreLittleEndian(start, v);
                firstPixel = std::uint8_t(v);
                w.Column += std::int32_t(n);
                if (w.Column >= w.Width) {
                    w.NextRow();
                    previous = nullptr;
                } else {
                    previous = tableString ? start : nullptr;
                }
            } else if (sound && n <= kStackSize) {
                const bool inRow = direct8 && std::int64_t(w.Column) + n <= w.Width;
                // The string of the table entry that this code writes, and its length.
                const std::uint32_t from = unknown ? oldCode : code;
                const std::uint32_t count = unknown ? n - 1 : n;
                // Expanding in place writes up to 7 zeros past the string:
                // still inside the row's memory, on pixels not reached yet.
                const bool inPlace = inRow && std::int64_t(w.Column) + count + kChunk <= w.RowStride;
                std::uint8_t* const start = inPlace ? w.RowStart + w.Column : stack;
                const std::uint8_t* const copy = !inRow ? nullptr : unknown ? previous : where[code];
                if (copy) {
                    CopyString(w.RowStart + w.Column, copy, count);
                } else {
                    ExpandString(start, from, count, chunk, head);
                    if (inRow && !inPlace) CopyString(w.RowStart + w.Column, stack, count);
                }
                std::uint8_t* const written = inRow ? w.RowStart + w.Column : stack;
                if (unknown) written[n - 1] = firstPixel;
                firstPixel = *written;
                if (inRow) {
                    w.Column += std::int32_t(n);
                    if (w.Column >= w.Width) {
                        w.NextRow();
                        previous = nullptr;
                    } else {
                        previous = tableString ? written : nullptr;
                    }
                } else {
                    w.StorePixels(stack, std::int32_t(n));
                    previous = nullptr;
                }
            } else {
                sound = false;
                previous = nullptr;
                // The walk stops at the pixel mask, not at the clear code: with
                // a colour depth below the code size, codes between the two
                // expand through never-written slots.
                std::uint32_t sp = 0;
                std::uint32_t c = code;
                if (unknown) {
                    stack[sp++] = firstPixel;
                    c = oldCode;
                }
                while (c > rootMax) {
                    if (sp >= kStackSize) Corrupt(); // only a cycle in the table gets here
                    stack[sp++] = suffix[c];
                    c = prefix[c];
                }
                if (sp >= kStackSize) Corrupt();
                firstPixel = std::uint8_t(c & pixelMask);
                stack[sp++] = firstPixel;
                while (sp > 0 && w.Row < w.Height) w.StorePixel(stack[--sp]);
            }
            if (!tableFull) {
                prefix[nextFreeCode] = std::uint16_t(oldCode);
                suffix[nextFreeCode] = firstPixel;
                if (sound && nextFreeCode > rootMax) {
                    const std::uint32_t oldLength = length[oldCode];
                    length[nextFreeCode] = std::uint16_t(oldLength + 1);
                    where[nextFreeCode] = made;
                    ExtendString(nextFreeCode, oldCode, oldLength, firstPixel, chunk, head);
                }
                ++nextFreeCode;
                if (nextFreeCode >= codeLimit) {
                    // A full table stays as it is until the stream sends a clear code.
                    if (reader.CodeSize == kMaxCodeSize) {
                        tableFull = true;
                    } else {
                        ++reader.CodeSize;
                        codeLimit <<= 1;
                        reader.CodeMask = std::int32_t(codeLimit - 1);
                    }
                }
            }
            oldCode = code;
        }
        code = ReadNextCode(Src, reader);
        if (Progress) {
            std::uint8_t percent = 0;
            if (Src.Size() > 0)
                percent = std::uint8_t(std::trunc(double(Src.Position()) / double(Src.Size()) * 100.0));
            (*Progress)(TProgressStage::psRunning, percent, kNoText);
        }
        if (!Progress) {
            // Values must fit the pixel size for the packed stores.
            if (direct8) code = fastRun(std::integral_constant<int, 8>(), code);
            else if (w.BitsPerPixel == 4 && w.Width > 0 && pixelMask <= 15)
                code = fastRun(std::integral_constant<int, 4>(), code);
            else if (w.BitsPerPixel == 1 && w.Width > 0 && pixelMask <= 1)
                code = fastRun(std::integral_constant<int, 1>(), code);
        }
    }
    if (code == kEndOfData && w.Row < w.Height) throw EInvalidGraphicOperation(strings::SReadError);
}

} // namespace

void DecodeGIFData(TStream& Source, const TDIBHeader& Header, bool Interlaced, int ColorDepth,
                   std::uint8_t* Pixels, const TGIFProgressProc& Progress) {
    if (Header.BitsPerPixel != 1 && Header.BitsPerPixel != 4 && Header.BitsPerPixel != 8)
        throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    if (ColorDepth < 1) ColorDepth = 1;
    if (ColorDepth > 8) ColorDepth = 8;
    const TGIFProgressProc* progress = Progress ? &Progress : nullptr;
    try {
        if (auto* memory = dynamic_cast<TMemoryStream*>(&Source)) {
            TMemorySource src(*memory);
            Decode(src, Header, Interlaced, ColorDepth, Pixels, progress);
        } else {
            TStreamSource src(Source);
            Decode(src, Header, Interlaced, ColorDepth, Pixels, progress);
        }
    } catch (const std::exception& e) {
        if (progress) (*progress)(TProgressStage::psEnding, 0, e.what());
        throw;
    }
    if (progress) (*progress)(TProgressStage::psEnding, 100, kNoText);
}

} // namespace kelmora
