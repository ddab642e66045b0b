// LZW decoder of one GIF frame's code stream into a bottom-up paletted pixel
// area, as a few named steps over one small state: codes come in through
// LZWCodeSource.h, pixels go out through LZWPixelWriter.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gif/LZW.h"
#include "gif/LZWCodeSource.h"
#include "gif/LZWInternal.h"
#include "gif/LZWPixelWriter.h"
#include "platform/graphics/Exceptions.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

std::int32_t NextInterlacedRow(std::int32_t row, std::int32_t height, std::uint32_t& pass) {
    const std::int64_t step = pass <= 1 ? 8 : pass == 2 ? 4 : 2;
    const std::int64_t next = std::int64_t(row) + step;
    if (next < height) return std::int32_t(next);
    switch (pass) {
        case 0:
            pass = 1;
            if (height > 4) return 4;
            [[fallthrough]];
        case 1:
            pass = 2;
            if (height > 2) return 2;
            [[fallthrough]];
        case 2:
            pass = 3;
            return 1;
        default:
            // Past the last row: the picture is complete.
            return next > INT32_MAX ? INT32_MAX : std::int32_t(next);
    }
}

namespace {

using namespace lzw;

const std::string NoText;

constexpr std::uint32_t ChunkPixels = 8; // pixels per chunk of a string

// The string table. Prefix and Suffix follow the stream's codes. Kept only
// while the table is sound: Length (pixel count of each entry's string);
// Chunk, the string's last 1 to 8 pixels (its length's remainder, 8 when it
// divides), first of them in the low byte and zeros after; Head, the entry
// whose string is everything before them (a multiple of 8 pixels long); and
// Where, an earlier copy of the string in the pixel area, or none.
struct TDecodeTables {
    std::uint16_t Prefix[TableSize];
    std::uint8_t Suffix[TableSize];
    std::uint16_t Length[TableSize];
    std::uint16_t Head[TableSize];
    std::uint64_t Chunk[TableSize];
    const std::uint8_t* Where[TableSize];
    std::uint8_t Stack[LongestString + ChunkPixels]; // room for a chunk's zeros past the end
};

// The table string of code (count pixels, sound table) into dest, back to
// front one chunk at a time; up to 7 zero bytes follow at dest + count.
inline void ExpandString(std::uint8_t* dest, std::uint32_t code, std::uint32_t count, const std::uint64_t* chunk,
                         const std::uint16_t* head) {
    std::uint32_t pos = count - (((count - 1) & (ChunkPixels - 1)) + 1);
    StoreLittleEndian(dest + pos, chunk[code]);
    while (pos > 0) {
        code = head[code];
        pos -= ChunkPixels;
        StoreLittleEndian(dest + pos, chunk[code]);
    }
}

// Chunk and Head of the entry (old's string, oldLength pixels, then pixel):
// a new chunk after a full one, else old's last chunk with pixel added. Head
// is read only for strings longer than a chunk; written always, without a
// branch to mispredict.
inline void ExtendString(std::uint32_t entry, std::uint32_t old, std::uint32_t oldLength, std::uint8_t pixel,
                         std::uint64_t* chunk, std::uint16_t* head) {
    const std::uint32_t used = oldLength & (ChunkPixels - 1); // pixels in old's last chunk, 0 when it is full
    const std::uint64_t kept = used == 0 ? 0 : chunk[old];
    chunk[entry] = kept | std::uint64_t(pixel) << (8 * used);
    head[entry] = used == 0 ? std::uint16_t(old) : head[old];
}

[[noreturn]] void Corrupt() { throw EInvalidGraphicOperation(strings::SGIFCorrupt); }

// The codes that never change during one decode.
struct TFixedCodes {
    std::uint32_t InitialCodeSize = 0;
    std::uint32_t PixelMask = 0;
    std::uint32_t ClearCode = 0;
    std::uint32_t EndCode = 0;
    std::uint32_t FirstFreeCode = 0;
    // Codes up to RootMax are single pixels. With a colour depth below the
    // code size that is the pixel mask; with a deeper colour table than the
    // code size (seen in real files) the table starts at the clear code as
    // usual, so those codes are strings, not pixels.
    std::uint32_t RootMax = 0;
};

// The string table's bookkeeping that changes with the codes.
struct TTableState {
    std::uint32_t NextFreeCode = 0;
    std::uint32_t CodeLimit = 0; // 2^CodeSize: the next free code that widens the codes
    std::uint32_t OldCode = 0;
    bool TableFull = false;
};

// The entry a code makes (OldCode's string, then firstPixel), unless the table
// is full; widens the codes when the next free code reaches the limit. made is
// an earlier copy of the new entry's string in the pixel area, or none.
// sound keeps the chunk bookkeeping of the new entry.
inline void AddEntry(TDecodeTables& t, TTableState& s, TBitCursor& c, std::uint32_t code, std::uint8_t firstPixel,
                     const std::uint8_t* made, bool sound, std::uint32_t oldLength) {
    if (!s.TableFull) {
        const std::uint32_t entry = s.NextFreeCode;
        t.Prefix[entry] = std::uint16_t(s.OldCode);
        t.Suffix[entry] = firstPixel;
        if (sound) {
            t.Length[entry] = std::uint16_t(oldLength + 1);
            t.Where[entry] = made;
            ExtendString(entry, s.OldCode, oldLength, firstPixel, t.Chunk, t.Head);
        }
        if (++s.NextFreeCode >= s.CodeLimit) {
            // A full table stays as it is until the stream sends a clear code.
            if (c.CodeSize == MaxCodeSize) {
                s.TableFull = true;
            } else {
                c.SetCodeSize(c.CodeSize + 1);
                s.CodeLimit <<= 1;
            }
        }
    }
    s.OldCode = code;
}

// The fast run's stores of a code's string (n pixels, ending before the row
// does) at column; false leaves the code to the general path. A known code
// writes its table string; the code that names the entry being made (KwKwK)
// writes old's string and firstPixel, exactly as the general path does.
inline bool PutFast8(TDecodeTables& t, std::uint8_t* rowStart, std::int64_t rowStride, std::int32_t column,
                     std::uint32_t code, std::uint32_t old, bool kwKwK, std::uint32_t n, std::uint8_t& firstPixel,
                     const std::uint8_t* previous) {
    std::uint8_t* const start = rowStart + column;
    if (n <= ChunkPixels && column + std::int64_t(ChunkPixels) <= rowStride) {
        const std::uint64_t v = kwKwK ? t.Chunk[old] | std::uint64_t(firstPixel) << (8 * (n - 1)) : t.Chunk[code];
        StoreLittleEndian(start, v);
        firstPixel = std::uint8_t(v);
        return true;
    }
    // old's string lies just before, at previous, when a KwKwK code gets here.
    const std::uint8_t* const from = kwKwK ? previous : t.Where[code];
    if (!from) return false;
    CopyString(start, from, kwKwK ? n - 1 : n);
    if (kwKwK) start[n - 1] = firstPixel;
    firstPixel = *start;
    return true;
}

// The string of a long code onto the stack, zeros after it.
inline const std::uint8_t* StackString(TDecodeTables& t, std::uint32_t code, std::uint32_t old, bool kwKwK,
                                       std::uint32_t n, std::uint8_t firstPixel) {
    std::uint8_t* const stack = t.Stack;
    if (kwKwK) {
        ExpandString(stack, old, n - 1, t.Chunk, t.Head);
        stack[n - 1] = firstPixel;
    } else {
        ExpandString(stack, code, n, t.Chunk, t.Head);
    }
    StoreLittleEndian(stack + n, 0);
    return stack;
}

// Pairs of pixels into bytes, high nibble first; an odd column starts with a
// zero pixel so the first byte merges with its left neighbour. Bytes past the
// string are zero.
inline bool PutFast4(TDecodeTables& t, std::uint8_t* rowStart, std::int64_t rowStride, std::int32_t column,
                     std::uint32_t code, std::uint32_t old, bool kwKwK, std::uint32_t n, std::uint8_t& firstPixel) {
    const std::uint32_t odd = std::uint32_t(column) & 1;
    std::uint8_t* d = rowStart + (column >> 1);
    if (n + odd <= ChunkPixels) {
        if ((column >> 1) + 4 > rowStride) return false;
        const std::uint64_t v = kwKwK ? t.Chunk[old] | std::uint64_t(firstPixel) << (8 * (n - 1)) : t.Chunk[code];
        OrNibbles(d, v << (8 * odd));
        firstPixel = std::uint8_t(v);
        return true;
    }
    // Longer strings: expanded, then 8 pixels at a time.
    if ((column >> 1) + (std::int64_t(n) + 1) / 2 + 4 > rowStride) return false;
    const std::uint8_t* const stack = StackString(t, code, old, kwKwK, n, firstPixel);
    const std::uint8_t* from = stack;
    std::uint32_t left = n;
    if (odd) {
        *d++ |= *from++;
        --left;
    }
    for (;;) {
        OrNibbles(d, LoadLittleEndian(from));
        if (left <= ChunkPixels) break;
        d += 4;
        from += ChunkPixels;
        left -= ChunkPixels;
    }
    firstPixel = stack[0];
    return true;
}

// Eight pixels of 0 or 1 into one byte, first pixel in bit 7, then shifted to
// the column's bit.
inline bool PutFast1(TDecodeTables& t, std::uint8_t* rowStart, std::int64_t rowStride, std::int32_t column,
                     std::uint32_t code, std::uint32_t old, bool kwKwK, std::uint32_t n, std::uint8_t& firstPixel) {
    std::uint8_t* d = rowStart + (column >> 3);
    const std::uint32_t shift = std::uint32_t(column) & 7;
    if (n <= ChunkPixels) {
        if ((column >> 3) + 2 > rowStride) return false;
        const std::uint64_t v = kwKwK ? t.Chunk[old] | std::uint64_t(firstPixel) << (8 * (n - 1)) : t.Chunk[code];
        OrBits(d, v, shift);
        firstPixel = std::uint8_t(v);
        return true;
    }
    if ((column >> 3) + (std::int64_t(n) + 7) / 8 + 2 > rowStride) return false;
    const std::uint8_t* const stack = StackString(t, code, old, kwKwK, n, firstPixel);
    for (std::uint32_t i = 0; i < n; i += ChunkPixels) OrBits(d++, LoadLittleEndian(stack + i), shift);
    firstPixel = stack[0];
    return true;
}

template <int Bits>
inline bool PutFastString(TDecodeTables& t, std::uint8_t* rowStart, std::int64_t rowStride, std::int32_t column,
                          std::uint32_t code, std::uint32_t old, bool kwKwK, std::uint32_t n, std::uint8_t& firstPixel,
                          const std::uint8_t* previous) {
    if constexpr (Bits == 8)
        return PutFast8(t, rowStart, rowStride, column, code, old, kwKwK, n, firstPixel, previous);
    else if constexpr (Bits == 4)
        return PutFast4(t, rowStart, rowStride, column, code, old, kwKwK, n, firstPixel);
    else
        return PutFast1(t, rowStart, rowStride, column, code, old, kwKwK, n, firstPixel);
}

// One decode: reads codes from src and writes their strings into the pixel
// area, through these steps: Start, then Run's loop, per code BeginString
// (the first code and the code after a clear), WriteCode (any other) with
// AddEntry, and ReportProgress or FastRun between codes.
template <class Source>
class TLZWDecoder {
public:
    TLZWDecoder(Source& src, TDecodeTables& tables, const TGIFProgressProc* Progress, TPackBand* band)
        : FSrc(src), T(tables), FProgress(Progress) {
        W.Band = band;
    }

    void Decode(const TDIBHeader& Header, bool Interlaced, int colorDepth, std::uint8_t* pixels) {
        Start(Header, Interlaced, colorDepth, pixels);
        std::uint32_t code = NextCode();
        // The first runs take single pixels on a branch of their own, which
        // saves the table's loads and the chunk store but only pays where the
        // branch is predictable: when most of their codes were single pixels
        // the rest of the frame goes on so, otherwise on the shared path.
        bool more = true;
        code = Run<true>(code, more);
        if (more && FLiterals * 10 <= FCodes * 7) code = Run<false>(code, more);
        if (more) code = Run<true>(code, more);
        if (code == EndOfData && W.Row < W.Height) throw EInvalidGraphicOperation(strings::SReadError);
    }

    // Slots of Prefix and Suffix this decode may have written: all below it.
    std::uint32_t WrittenSlots() const { return std::max(FWritten, FTable.NextFreeCode); }
    std::int32_t RowsTouched() const { return W.RowsTouched(); }
    void PackBand() { W.PackBand(); }

private:
    static constexpr std::uint32_t SampleRuns = 8;

    // The decode loop from code first on; with Split, its first SampleRuns fast
    // runs count their codes and it stops after them (more stays true).
    template <bool Split>
    [[gnu::noinline]] std::uint32_t Run(std::uint32_t first, bool& more) {
        std::uint32_t code = first;
        std::uint32_t runs = 0;
        while (code != K.EndCode && code != EndOfData && W.Row < W.Height) {
            if (code == K.ClearCode || FFirstCode) {
                if (!BeginString(code)) break;
            } else {
                WriteCode(code);
            }
            if (W.Band && W.Band->Packs != FPacksSeen) ForgetCopies();
            code = NextCode();
            if (FProgress) {
                ReportProgress();
            } else {
                code = FastRun<Split>(code);
                if (FSampling && ++runs == SampleRuns) {
                    FSampling = false;
                    return code;
                }
            }
        }
        more = false;
        return code;
    }

    std::uint32_t NextCode() { return ReadNextCode(FSrc, FReader); }

    // The code size byte, the fixed codes, the writer and the fixed entries.
    void Start(const TDIBHeader& Header, bool Interlaced, int colorDepth, std::uint8_t* pixels) {
        K.InitialCodeSize = FSrc.ReadByte();
        if (K.InitialCodeSize < std::uint32_t(MinCodeSize) || K.InitialCodeSize > std::uint32_t(MaxInitialCodeSize))
            throw EInvalidGraphicOperation(strings::SGIFCodeSize);
        K.PixelMask = (1u << colorDepth) - 1;
        K.ClearCode = 1u << K.InitialCodeSize;
        K.EndCode = K.ClearCode + 1;
        K.FirstFreeCode = K.ClearCode + 2;
        K.RootMax = std::min(K.PixelMask, K.ClearCode - 1);
        ResetTable();

        W.Width = Header.Width > 0 ? Header.Width : 0;
        W.Height = Header.Height > 0 ? Header.Height : 0;
        W.BitsPerPixel = Header.BitsPerPixel;
        W.Interlaced = Interlaced;
        W.RowStride = RowStrideOf(W.Width, W.BitsPerPixel);
        W.Pixels = pixels;
        W.SetRowStart();
        FDirect8 = W.BitsPerPixel == 8 && W.Width > 0;

        // Codes up to RootMax are single pixels; the never-written slots
        // between it and the first free code expand to two pixels (0, 0).
        // Entries above both are written before a sound table reads them.
        for (std::uint32_t c = 0; c < K.FirstFreeCode; ++c) {
            T.Length[c] = c <= K.RootMax ? 1 : 2;
            T.Chunk[c] = c <= K.RootMax ? c : 0;
            T.Head[c] = 0;
            T.Where[c] = nullptr;
        }
    }

    // A clear code: the initial width and an empty table. Prefix and Suffix
    // keep their entries; a corrupt stream may still walk them.
    void ResetTable() {
        FWritten = std::max(FWritten, FTable.NextFreeCode);
        FReader.Cursor.SetCodeSize(std::int32_t(K.InitialCodeSize) + 1);
        FTable.CodeLimit = 1u << (K.InitialCodeSize + 1);
        FTable.NextFreeCode = K.FirstFreeCode;
    }

    // The band was packed and its rows are being reused: the copies of
    // strings in it are gone.
    void ForgetCopies() {
        FPacksSeen = W.Band->Packs;
        if (FTable.NextFreeCode > K.FirstFreeCode)
            std::fill(T.Where + K.FirstFreeCode, T.Where + FTable.NextFreeCode, nullptr);
        FPrevious = nullptr;
    }

    // The first code of the stream, or clear codes and the code after them:
    // one pixel, no entry. False when the stream ends instead.
    bool BeginString(std::uint32_t& code) {
        // Encoders may send clear codes back to back, or a clear right before
        // the end code: neither stands for a pixel.
        while (code == K.ClearCode) {
            ResetTable();
            code = NextCode();
        }
        if (code == EndOfData || code == K.EndCode) return false;
        FFirstCode = false;
        FTable.OldCode = code;
        FTable.TableFull = false;
        FFirstPixel = std::uint8_t(code & K.PixelMask);
        // A code above RootMax is stored here as one masked pixel, which is
        // not its string in the table: no copy of it to point to.
        FPrevious = FDirect8 && code <= K.RootMax && W.Column + 1 < W.Width ? W.RowStart + W.Column : nullptr;
        W.StorePixel(FFirstPixel);
        FSound = true;
        return true;
    }

    // Any other code: its string into the pixels, then the entry it makes.
    // A known code writes its table string; an unknown one (KwKwK, or a code
    // past the table) the previous string and that string's first pixel.
    void WriteCode(std::uint32_t code) {
        const bool unknown = code >= FTable.NextFreeCode;
        const std::uint32_t old = FTable.OldCode;
        if (FSound && old > K.RootMax && old >= FTable.NextFreeCode) FSound = false;
        const std::uint32_t n = !FSound ? 0 : unknown ? std::uint32_t(T.Length[old]) + 1 : T.Length[code];
        // The string of the entry this code makes: the previous string and its next pixel.
        const std::uint8_t* const made = FPrevious;
        if (FSound && FDirect8 && n <= ChunkPixels && std::int64_t(W.Column) + ChunkPixels <= W.RowStride &&
            std::int64_t(W.Column) + n <= W.Width)
            WriteChunk(code, unknown, n);
        else if (FSound && n <= LongestString)
            WriteString(code, unknown, n);
        else
            WalkString(code, unknown);
        AddEntry(T, FTable, FReader.Cursor, code, FFirstPixel, made, FSound, T.Length[old]);
    }

    // After count pixels of a string that started at start in the row (or
    // none): the next row when this one is done, and where the string lies.
    void Advance(std::uint32_t count, const std::uint8_t* start) {
        W.Column += std::int32_t(count);
        if (W.Column >= W.Width) {
            W.NextRow();
            FPrevious = nullptr;
        } else {
            FPrevious = start;
        }
    }

    // A string of at most one chunk at 8 bits per pixel, in one store; the
    // zeros past its end fall on pixels not reached yet or on row padding: a
    // frame's are zero already, and a band row is written to its end or
    // cleared past where the decode stops.
    void WriteChunk(std::uint32_t code, bool unknown, std::uint32_t count) {
        std::uint8_t* const start = W.RowStart + W.Column;
        const std::uint64_t v =
            unknown ? T.Chunk[FTable.OldCode] | std::uint64_t(FFirstPixel) << (8 * (count - 1)) : T.Chunk[code];
        StoreLittleEndian(start, v);
        FFirstPixel = std::uint8_t(v);
        // What an unknown code wrote is not its string in the table: no copy to point to.
        Advance(count, unknown ? nullptr : start);
    }

    // A longer string of a sound table: copied from where it was last written,
    // or expanded chunk by chunk, in place when it ends in the row, else on
    // the stack and stored from there.
    void WriteString(std::uint32_t code, bool unknown, std::uint32_t count) {
        const bool inRow = FDirect8 && std::int64_t(W.Column) + count <= W.Width;
        // The string of the table entry that this code writes, and its length.
        const std::uint32_t from = unknown ? FTable.OldCode : code;
        const std::uint32_t tableCount = unknown ? count - 1 : count;
        // Expanding in place writes up to 7 zeros past the string: still
        // inside the row's memory, on pixels not reached yet.
        const bool inPlace = inRow && std::int64_t(W.Column) + tableCount + ChunkPixels <= W.RowStride;
        std::uint8_t* const dest = inRow ? W.RowStart + W.Column : T.Stack;
        const std::uint8_t* const copy = !inRow ? nullptr : unknown ? FPrevious : T.Where[code];
        if (copy) {
            CopyString(dest, copy, tableCount);
        } else {
            ExpandString(inPlace ? dest : T.Stack, from, tableCount, T.Chunk, T.Head);
            if (inRow && !inPlace) CopyString(dest, T.Stack, tableCount);
        }
        if (unknown) dest[count - 1] = FFirstPixel;
        FFirstPixel = *dest;
        if (inRow) {
            Advance(count, unknown ? nullptr : dest);
        } else {
            W.StorePixels(T.Stack, std::int32_t(count));
            FPrevious = nullptr;
        }
    }

    // A table no longer sound (a code referred past it): the string walked
    // one pixel at a time onto the stack through Prefix and Suffix, bounded
    // by the stack. The walk stops at RootMax, not at the clear code: with a
    // colour depth below the code size, codes between the two expand through
    // never-written slots.
    void WalkString(std::uint32_t code, bool unknown) {
        FSound = false;
        FPrevious = nullptr;
        std::uint8_t* const stack = T.Stack;
        std::uint32_t sp = 0;
        std::uint32_t c = code;
        if (unknown) {
            stack[sp++] = FFirstPixel;
            c = FTable.OldCode;
        }
        while (c > K.RootMax) {
            if (sp >= LongestString) Corrupt(); // only a cycle in the table gets here
            stack[sp++] = T.Suffix[c];
            c = T.Prefix[c];
        }
        if (sp >= LongestString) Corrupt();
        FFirstPixel = std::uint8_t(c & K.PixelMask);
        stack[sp++] = FFirstPixel;
        while (sp > 0 && W.Row < W.Height) W.StorePixel(stack[--sp]);
    }

    // Once per code: the share of the code stream read so far.
    void ReportProgress() {
        std::uint8_t percent = 0;
        if (FSrc.Size() > 0) percent = std::uint8_t(std::trunc(double(FSrc.Position()) / double(FSrc.Size()) * 100.0));
        (*FProgress)(TProgressStage::psRunning, percent, NoText);
    }

    // Without progress reports, the common case runs in a tight loop at the
    // bit depths whose packed stores fit the pixel values.
    template <bool Split>
    std::uint32_t FastRun(std::uint32_t code) {
        if (FDirect8) return FastRunAt<8, Split>(code);
        if (W.BitsPerPixel == 4 && W.Width > 0 && K.PixelMask <= 15) return FastRunAt<4, Split>(code);
        if (W.BitsPerPixel == 1 && W.Width > 0 && K.PixelMask <= 1) return FastRunAt<1, Split>(code);
        return code;
    }

    // Codes of a sound table, known or naming the entry being made, whose
    // strings end before the row does, at 8, 4 or 1 bits per pixel, with the
    // state in registers. Takes code and
    // the codes after it; returns the first one it leaves to the general path.
    template <int Bits, bool Split>
    std::uint32_t FastRunAt(std::uint32_t code) {
        if (!FSound || W.Row >= W.Height) return code;
        if (FTable.OldCode > K.RootMax && FTable.OldCode >= FTable.NextFreeCode) return code;
        const TFixedCodes k = K;
        TDecodeTables& t = T;
        TTableState table = FTable;
        TBitCursor cursor = FReader.Cursor;
        std::int32_t column = W.Column;
        std::uint8_t* const rowStart = W.RowStart;
        const std::int32_t width = W.Width;
        const std::int64_t rowStride = W.RowStride;
        const std::uint8_t* previous = FPrevious;
        std::uint8_t firstPixel = FFirstPixel;
        std::uint32_t c = code;
        std::uint32_t oldLength = t.Length[table.OldCode];
        std::uint32_t literals = 0;
        std::uint32_t codes = 0;
        for (;;) {
            if (Split && c <= k.RootMax) {
                // A single pixel: its own value, no table to read. Packed
                // rows past the column are still zero, as their stores need.
                if (std::int64_t(column) + 1 >= width) break;
                if constexpr (Bits == 8) {
                    rowStart[column] = std::uint8_t(c);
                    firstPixel = std::uint8_t(c);
                } else if (!PutFastString<Bits>(t, rowStart, rowStride, column, c, 0, false, 1, firstPixel, previous)) {
                    break;
                }
                AddEntry(t, table, cursor, c, firstPixel, previous, true, oldLength);
                oldLength = 1;
                previous = Bits == 8 ? rowStart + column : nullptr;
                column += 1;
                ++literals;
            } else {
                // Known entries and KwKwK; the clear and end codes, and the
                // unused codes below them, go to the general path.
                if constexpr (Split) {
                    if (c - k.FirstFreeCode > table.NextFreeCode - k.FirstFreeCode) break;
                } else {
                    if (c > table.NextFreeCode || c == k.ClearCode || c == k.EndCode) break;
                }
                const bool kwkwk = c == table.NextFreeCode;
                const std::uint32_t n = kwkwk ? oldLength + 1 : t.Length[c];
                if (std::int64_t(column) + n >= width) break;
                const std::uint8_t pixelBefore = firstPixel;
                if (!PutFastString<Bits>(t, rowStart, rowStride, column, c, table.OldCode, kwkwk, n, firstPixel,
                                         previous))
                    break;
                AddEntry(t, table, cursor, c, firstPixel, previous, true, oldLength);
                oldLength = n;
                // Packed rows keep no copies to point to. A KwKwK code wrote the
                // previous string and the pixel it had begun with, its entry holds
                // that string and the pixel it begins with in the table: they
                // differ after a first code past the colour depth (stored as its
                // masked pixel), and then what was written is no copy.
                previous = Bits == 8 && (!kwkwk || firstPixel == pixelBefore) ? rowStart + column : nullptr;
                column += std::int32_t(n);
            }
            ++codes;
            if (!cursor.HasCode()) {
                // Where the row stands if the refill throws: the rest of it is cleared.
                W.Column = column;
                cursor = Refill(FSrc, FReader.Buffer, cursor);
                if (!cursor.HasCode()) {
                    c = EndOfData;
                    break;
                }
            }
            c = TakeCode(FReader.Buffer, cursor);
        }
        FLiterals += literals;
        FCodes += codes;
        FTable = table;
        FReader.Cursor = cursor;
        W.Column = column;
        FPrevious = previous;
        FFirstPixel = firstPixel;
        return c;
    }

    Source& FSrc;
    TDecodeTables& T;
    const TGIFProgressProc* FProgress;
    TFixedCodes K;
    TTableState FTable;
    TGIFCodeReader FReader;
    TGIFPixelWriter W;
    bool FDirect8 = false;
    bool FFirstCode = true;
    std::uint8_t FFirstPixel = 0;
    // Sound: every entry made since the last clear extends an older entry of
    // the same run or a fixed code, so Length holds and each string can be
    // copied from where it was last written, or else written back to front by
    // walking its prefixes. A code that refers past the table (corrupt data)
    // ends that until the next clear.
    bool FSound = true;
    // At 8 bits per pixel: where the previous code's string lies when it and
    // the pixel after it share a row, so the next entry's string is there.
    const std::uint8_t* FPrevious = nullptr;
    std::uint32_t FWritten = 0;
    std::uint32_t FPacksSeen = 0;
    // Single-pixel codes and all codes of the fast runs; counted while sampling.
    std::uint32_t FLiterals = 0;
    std::uint32_t FCodes = 0;
    bool FSampling = true;
};

// The tables of one decode, kept for the thread's next one: small frames
// would otherwise spend more time claiming and zeroing them than decoding.
// A decode started from inside another's progress callback gets tables of
// its own. Only what can be read before it is written is zeroed: Prefix and
// Suffix, up to the slots an earlier decode wrote (a corrupt stream may walk
// any slot, and must find what a fresh table holds).
class TTablesLease {
public:
    TTablesLease() {
        if (Kept.Tables) {
            FTables = std::move(Kept.Tables);
            FDirty = Kept.Dirty;
        } else {
            FTables.reset(new TDecodeTables);
            FDirty = TableSize;
        }
        std::memset(FTables->Prefix, 0, FDirty * sizeof FTables->Prefix[0]);
        std::memset(FTables->Suffix, 0, FDirty * sizeof FTables->Suffix[0]);
        FDirty = TableSize; // until the decode says how far it wrote
    }
    ~TTablesLease() {
        if (Kept.Tables) return;
        Kept.Tables = std::move(FTables);
        Kept.Dirty = FDirty;
    }
    TTablesLease(const TTablesLease&) = delete;
    TTablesLease& operator=(const TTablesLease&) = delete;

    TDecodeTables& Tables() { return *FTables; }
    void SetWritten(std::uint32_t slots) { FDirty = std::min<std::uint32_t>(slots, TableSize); }

private:
    struct TKept {
        std::unique_ptr<TDecodeTables> Tables;
        std::uint32_t Dirty = 0;
    };
    static thread_local TKept Kept;

    std::unique_ptr<TDecodeTables> FTables;
    std::uint32_t FDirty = 0;
};

thread_local TTablesLease::TKept TTablesLease::Kept;

template <class Source>
std::int32_t Decode(Source& src, const TDIBHeader& Header, bool Interlaced, int colorDepth, std::uint8_t* pixels,
                    const TGIFProgressProc* Progress, TPackBand* band = nullptr) {
    TTablesLease lease;
    if (Progress) (*Progress)(TProgressStage::psStarting, 0, NoText);
    TLZWDecoder<Source> decoder(src, lease.Tables(), Progress, band);
    try {
        decoder.Decode(Header, Interlaced, colorDepth, pixels);
    } catch (...) {
        // What was decoded before the failure is kept, as the direct path keeps it.
        decoder.PackBand();
        throw;
    }
    decoder.PackBand();
    lease.SetWritten(decoder.WrittenSlots());
    return decoder.RowsTouched();
}

// Packed rows are decoded at 8 bits through a band of rows, then packed: the
// 8-bit path copies strings from where they were last written and stores
// whole chunks, which packed rows cannot, and packing afterwards costs less
// than what that saves. Only for frames whose pixel values fit the packed
// depth, so both give the same bytes. The band is small enough to stay in
// cache and adds little to the memory a load holds.
constexpr std::int64_t BandBytes = std::int64_t(256) << 10;

bool DecodesThroughBand(const TDIBHeader& Header, int colorDepth, const std::uint8_t* pixels) {
    if (!pixels || Header.BitsPerPixel == 8 || Header.Width <= 0 || Header.Height <= 0) return false;
    return colorDepth <= (Header.BitsPerPixel == 4 ? 4 : 1);
}

template <class Source>
std::int32_t DecodePacked(Source& src, const TDIBHeader& Header, bool Interlaced, int colorDepth,
                          std::uint8_t* pixels) {
    TPackBand band;
    band.RowStride = RowStrideOf(Header.Width, 8);
    band.Count = std::int32_t(std::clamp<std::int64_t>(BandBytes / band.RowStride, 1, Header.Height));
    std::vector<std::uint8_t> rows(std::size_t(band.RowStride * band.Count), 0);
    std::vector<std::int32_t> targets(std::size_t(band.Count), 0);
    band.Rows = rows.data();
    band.Targets = targets.data();
    band.Dest = pixels;
    band.DestStride = RowStrideOf(Header.Width, Header.BitsPerPixel);
    band.Width = Header.Width;
    band.Height = Header.Height;
    band.Bits = Header.BitsPerPixel;
    const TDIBHeader header8{Header.Width, Header.Height, 8};
    return Decode(src, header8, Interlaced, colorDepth, nullptr, nullptr, &band);
}

} // namespace

std::int32_t DecodeGIFData(TStream& source, const TDIBHeader& Header, bool Interlaced, int colorDepth,
                           std::uint8_t* pixels, const TGIFProgressProc& Progress) {
    if (Header.BitsPerPixel != 1 && Header.BitsPerPixel != 4 && Header.BitsPerPixel != 8)
        throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    if (colorDepth < 1) colorDepth = 1;
    if (colorDepth > 8) colorDepth = 8;
    const TGIFProgressProc* progress = Progress ? &Progress : nullptr;
    std::int32_t rows = 0;
    try {
        if (auto* memory = dynamic_cast<TMemoryStream*>(&source)) {
            TMemorySource src(*memory);
            if (!progress && DecodesThroughBand(Header, colorDepth, pixels))
                rows = DecodePacked(src, Header, Interlaced, colorDepth, pixels);
            else
                rows = Decode(src, Header, Interlaced, colorDepth, pixels, progress);
        } else {
            TStreamSource src(source);
            rows = Decode(src, Header, Interlaced, colorDepth, pixels, progress);
        }
    } catch (const std::exception& e) {
        if (progress) (*progress)(TProgressStage::psEnding, 0, e.what());
        throw;
    }
    if (progress) (*progress)(TProgressStage::psEnding, 100, NoText);
    return rows;
}

} // namespace kelmora
