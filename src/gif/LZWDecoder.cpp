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

// Chunk and Head of the entry (Old's string, OldLength pixels, then Pixel):
// a new chunk after a full one, else Old's last chunk with Pixel added. Head
// is read only for strings longer than a chunk; written always, without a
// branch to mispredict.
inline void ExtendString(std::uint32_t Entry, std::uint32_t Old, std::uint32_t OldLength, std::uint8_t Pixel,
                         std::uint64_t* Chunk, std::uint16_t* Head) {
    const std::uint32_t used = OldLength & (kChunk - 1); // pixels in Old's last chunk, 0 when it is full
    const std::uint64_t kept = used == 0 ? 0 : Chunk[Old];
    Chunk[Entry] = kept | std::uint64_t(Pixel) << (8 * used);
    Head[Entry] = used == 0 ? std::uint16_t(Old) : Head[Old];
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

// The entry a code makes (OldCode's string, then FirstPixel), unless the table
// is full; widens the codes when the next free code reaches the limit. Made is
// an earlier copy of the new entry's string in the pixel area, or none.
// Sound keeps the chunk bookkeeping of the new entry.
inline void AddEntry(TDecodeTables& T, TTableState& S, TBitCursor& C, std::uint32_t Code, std::uint8_t FirstPixel,
                     const std::uint8_t* Made, bool Sound, std::uint32_t OldLength) {
    if (!S.TableFull) {
        const std::uint32_t entry = S.NextFreeCode;
        T.Prefix[entry] = std::uint16_t(S.OldCode);
        T.Suffix[entry] = FirstPixel;
        if (Sound) {
            T.Length[entry] = std::uint16_t(OldLength + 1);
            T.Where[entry] = Made;
            ExtendString(entry, S.OldCode, OldLength, FirstPixel, T.Chunk, T.Head);
        }
        if (++S.NextFreeCode >= S.CodeLimit) {
            // A full table stays as it is until the stream sends a clear code.
            if (C.CodeSize == kMaxCodeSize) {
                S.TableFull = true;
            } else {
                C.SetCodeSize(C.CodeSize + 1);
                S.CodeLimit <<= 1;
            }
        }
    }
    S.OldCode = Code;
}

// The fast run's stores of a code's string (N pixels, ending before the row
// does) at Column; false leaves the code to the general path. A known code
// writes its table string; the code that names the entry being made (KwKwK)
// writes Old's string and FirstPixel, exactly as the general path does.
inline bool PutFast8(TDecodeTables& T, std::uint8_t* RowStart, std::int64_t RowStride, std::int32_t Column,
                     std::uint32_t Code, std::uint32_t Old, bool KwKwK, std::uint32_t N, std::uint8_t& FirstPixel,
                     const std::uint8_t* Previous) {
    std::uint8_t* const start = RowStart + Column;
    if (N <= kChunk && Column + std::int64_t(kChunk) <= RowStride) {
        const std::uint64_t v = KwKwK ? T.Chunk[Old] | std::uint64_t(FirstPixel) << (8 * (N - 1)) : T.Chunk[Code];
        StoreLittleEndian(start, v);
        FirstPixel = std::uint8_t(v);
        return true;
    }
    // Old's string lies just before, at Previous, when a KwKwK code gets here.
    const std::uint8_t* const from = KwKwK ? Previous : T.Where[Code];
    if (!from) return false;
    CopyString(start, from, KwKwK ? N - 1 : N);
    if (KwKwK) start[N - 1] = FirstPixel;
    FirstPixel = *start;
    return true;
}

// The string of a long code onto the stack, zeros after it.
inline const std::uint8_t* StackString(TDecodeTables& T, std::uint32_t Code, std::uint32_t Old, bool KwKwK,
                                       std::uint32_t N, std::uint8_t FirstPixel) {
    std::uint8_t* const stack = T.Stack;
    if (KwKwK) {
        ExpandString(stack, Old, N - 1, T.Chunk, T.Head);
        stack[N - 1] = FirstPixel;
    } else {
        ExpandString(stack, Code, N, T.Chunk, T.Head);
    }
    StoreLittleEndian(stack + N, 0);
    return stack;
}

// Pairs of pixels into bytes, high nibble first; an odd column starts with a
// zero pixel so the first byte merges with its left neighbour. Bytes past the
// string are zero.
inline bool PutFast4(TDecodeTables& T, std::uint8_t* RowStart, std::int64_t RowStride, std::int32_t Column,
                     std::uint32_t Code, std::uint32_t Old, bool KwKwK, std::uint32_t N, std::uint8_t& FirstPixel) {
    const std::uint32_t odd = std::uint32_t(Column) & 1;
    std::uint8_t* d = RowStart + (Column >> 1);
    if (N + odd <= kChunk) {
        if ((Column >> 1) + 4 > RowStride) return false;
        const std::uint64_t v = KwKwK ? T.Chunk[Old] | std::uint64_t(FirstPixel) << (8 * (N - 1)) : T.Chunk[Code];
        OrNibbles(d, v << (8 * odd));
        FirstPixel = std::uint8_t(v);
        return true;
    }
    // Longer strings: expanded, then 8 pixels at a time.
    if ((Column >> 1) + (std::int64_t(N) + 1) / 2 + 4 > RowStride) return false;
    const std::uint8_t* const stack = StackString(T, Code, Old, KwKwK, N, FirstPixel);
    const std::uint8_t* from = stack;
    std::uint32_t left = N;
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
    FirstPixel = stack[0];
    return true;
}

// Eight pixels of 0 or 1 into one byte, first pixel in bit 7, then shifted to
// the column's bit.
inline bool PutFast1(TDecodeTables& T, std::uint8_t* RowStart, std::int64_t RowStride, std::int32_t Column,
                     std::uint32_t Code, std::uint32_t Old, bool KwKwK, std::uint32_t N, std::uint8_t& FirstPixel) {
    std::uint8_t* d = RowStart + (Column >> 3);
    const std::uint32_t shift = std::uint32_t(Column) & 7;
    if (N <= kChunk) {
        if ((Column >> 3) + 2 > RowStride) return false;
        const std::uint64_t v = KwKwK ? T.Chunk[Old] | std::uint64_t(FirstPixel) << (8 * (N - 1)) : T.Chunk[Code];
        OrBits(d, v, shift);
        FirstPixel = std::uint8_t(v);
        return true;
    }
    if ((Column >> 3) + (std::int64_t(N) + 7) / 8 + 2 > RowStride) return false;
    const std::uint8_t* const stack = StackString(T, Code, Old, KwKwK, N, FirstPixel);
    for (std::uint32_t i = 0; i < N; i += kChunk) OrBits(d++, LoadLittleEndian(stack + i), shift);
    FirstPixel = stack[0];
    return true;
}

template <int Bits>
inline bool PutFastString(TDecodeTables& T, std::uint8_t* RowStart, std::int64_t RowStride, std::int32_t Column,
                          std::uint32_t Code, std::uint32_t Old, bool KwKwK, std::uint32_t N, std::uint8_t& FirstPixel,
                          const std::uint8_t* Previous) {
    if constexpr (Bits == 8)
        return PutFast8(T, RowStart, RowStride, Column, Code, Old, KwKwK, N, FirstPixel, Previous);
    else if constexpr (Bits == 4)
        return PutFast4(T, RowStart, RowStride, Column, Code, Old, KwKwK, N, FirstPixel);
    else
        return PutFast1(T, RowStart, RowStride, Column, Code, Old, KwKwK, N, FirstPixel);
}

// One decode: reads codes from Src and writes their strings into the pixel
// area, through these steps: Start, then Run's loop, per code BeginString
// (the first code and the code after a clear), WriteCode (any other) with
// AddEntry, and ReportProgress or FastRun between codes.
template <class Source>
class TLZWDecoder {
public:
    TLZWDecoder(Source& Src, TDecodeTables& Tables, const TGIFProgressProc* Progress, TPackBand* Band)
        : FSrc(Src), T(Tables), FProgress(Progress) {
        W.Band = Band;
    }

    void Decode(const TDIBHeader& Header, bool Interlaced, int ColorDepth, std::uint8_t* Pixels) {
        Start(Header, Interlaced, ColorDepth, Pixels);
        std::uint32_t code = NextCode();
        // The first runs take single pixels on a branch of their own, which
        // saves the table's loads and the chunk store but only pays where the
        // branch is predictable: when most of their codes were single pixels
        // the rest of the frame goes on so, otherwise on the shared path.
        bool more = true;
        code = Run<true>(code, more);
        if (more && FLiterals * 10 <= FCodes * 7) code = Run<false>(code, more);
        if (more) code = Run<true>(code, more);
        if (code == kEndOfData && W.Row < W.Height) throw EInvalidGraphicOperation(strings::SReadError);
    }

    // Slots of Prefix and Suffix this decode may have written: all below it.
    std::uint32_t WrittenSlots() const { return std::max(FWritten, FTable.NextFreeCode); }
    std::int32_t RowsTouched() const { return W.RowsTouched(); }
    void PackBand() { W.PackBand(); }

private:
    static constexpr std::uint32_t kSampleRuns = 8;

    // The decode loop from Code on; with Split, its first kSampleRuns fast
    // runs count their codes and it stops after them (More stays true).
    template <bool Split>
    [[gnu::noinline]] std::uint32_t Run(std::uint32_t Code, bool& More) {
        std::uint32_t code = Code;
        std::uint32_t runs = 0;
        while (code != K.EndCode && code != kEndOfData && W.Row < W.Height) {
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
                if (FSampling && ++runs == kSampleRuns) {
                    FSampling = false;
                    return code;
                }
            }
        }
        More = false;
        return code;
    }

    std::uint32_t NextCode() { return ReadNextCode(FSrc, FReader); }

    // The code size byte, the fixed codes, the writer and the fixed entries.
    void Start(const TDIBHeader& Header, bool Interlaced, int ColorDepth, std::uint8_t* Pixels) {
        K.InitialCodeSize = FSrc.ReadByte();
        if (K.InitialCodeSize < std::uint32_t(kMinCodeSize) || K.InitialCodeSize > std::uint32_t(kMaxInitialCodeSize))
            throw EInvalidGraphicOperation(strings::SGIFCodeSize);
        K.PixelMask = (1u << ColorDepth) - 1;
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
        W.Pixels = Pixels;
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
    bool BeginString(std::uint32_t& Code) {
        // Encoders may send clear codes back to back, or a clear right before
        // the end code: neither stands for a pixel.
        while (Code == K.ClearCode) {
            ResetTable();
            Code = NextCode();
        }
        if (Code == kEndOfData || Code == K.EndCode) return false;
        FFirstCode = false;
        FTable.OldCode = Code;
        FTable.TableFull = false;
        FFirstPixel = std::uint8_t(Code & K.PixelMask);
        // A code above RootMax is stored here as one masked pixel, which is
        // not its string in the table: no copy of it to point to.
        FPrevious = FDirect8 && Code <= K.RootMax && W.Column + 1 < W.Width ? W.RowStart + W.Column : nullptr;
        W.StorePixel(FFirstPixel);
        FSound = true;
        return true;
    }

    // Any other code: its string into the pixels, then the entry it makes.
    // A known code writes its table string; an unknown one (KwKwK, or a code
    // past the table) the previous string and that string's first pixel.
    void WriteCode(std::uint32_t Code) {
        const bool unknown = Code >= FTable.NextFreeCode;
        const std::uint32_t old = FTable.OldCode;
        if (FSound && old > K.RootMax && old >= FTable.NextFreeCode) FSound = false;
        const std::uint32_t n = !FSound ? 0 : unknown ? std::uint32_t(T.Length[old]) + 1 : T.Length[Code];
        // The string of the entry this code makes: the previous string and its next pixel.
        const std::uint8_t* const made = FPrevious;
        if (FSound && FDirect8 && n <= kChunk && std::int64_t(W.Column) + kChunk <= W.RowStride &&
            std::int64_t(W.Column) + n <= W.Width)
            WriteChunk(Code, unknown, n);
        else if (FSound && n <= kStackSize)
            WriteString(Code, unknown, n);
        else
            WalkString(Code, unknown);
        AddEntry(T, FTable, FReader.Cursor, Code, FFirstPixel, made, FSound, T.Length[old]);
    }

    // After Count pixels of a string that started at Start in the row (or
    // none): the next row when this one is done, and where the string lies.
    void Advance(std::uint32_t Count, const std::uint8_t* Start) {
        W.Column += std::int32_t(Count);
        if (W.Column >= W.Width) {
            W.NextRow();
            FPrevious = nullptr;
        } else {
            FPrevious = Start;
        }
    }

    // A string of at most one chunk at 8 bits per pixel, in one store; the
    // zeros past its end fall on pixels not reached yet (or on row padding),
    // which are zero anyway.
    void WriteChunk(std::uint32_t Code, bool Unknown, std::uint32_t Count) {
        std::uint8_t* const start = W.RowStart + W.Column;
        const std::uint64_t v =
            Unknown ? T.Chunk[FTable.OldCode] | std::uint64_t(FFirstPixel) << (8 * (Count - 1)) : T.Chunk[Code];
        StoreLittleEndian(start, v);
        FFirstPixel = std::uint8_t(v);
        // What an unknown code wrote is not its string in the table: no copy to point to.
        Advance(Count, Unknown ? nullptr : start);
    }

    // A longer string of a sound table: copied from where it was last written,
    // or expanded chunk by chunk, in place when it ends in the row, else on
    // the stack and stored from there.
    void WriteString(std::uint32_t Code, bool Unknown, std::uint32_t Count) {
        const bool inRow = FDirect8 && std::int64_t(W.Column) + Count <= W.Width;
        // The string of the table entry that this code writes, and its length.
        const std::uint32_t from = Unknown ? FTable.OldCode : Code;
        const std::uint32_t tableCount = Unknown ? Count - 1 : Count;
        // Expanding in place writes up to 7 zeros past the string: still
        // inside the row's memory, on pixels not reached yet.
        const bool inPlace = inRow && std::int64_t(W.Column) + tableCount + kChunk <= W.RowStride;
        std::uint8_t* const dest = inRow ? W.RowStart + W.Column : T.Stack;
        const std::uint8_t* const copy = !inRow ? nullptr : Unknown ? FPrevious : T.Where[Code];
        if (copy) {
            CopyString(dest, copy, tableCount);
        } else {
            ExpandString(inPlace ? dest : T.Stack, from, tableCount, T.Chunk, T.Head);
            if (inRow && !inPlace) CopyString(dest, T.Stack, tableCount);
        }
        if (Unknown) dest[Count - 1] = FFirstPixel;
        FFirstPixel = *dest;
        if (inRow) {
            Advance(Count, Unknown ? nullptr : dest);
        } else {
            W.StorePixels(T.Stack, std::int32_t(Count));
            FPrevious = nullptr;
        }
    }

    // A table no longer sound (a code referred past it): the string walked
    // one pixel at a time onto the stack through Prefix and Suffix, bounded
    // by the stack. The walk stops at RootMax, not at the clear code: with a
    // colour depth below the code size, codes between the two expand through
    // never-written slots.
    void WalkString(std::uint32_t Code, bool Unknown) {
        FSound = false;
        FPrevious = nullptr;
        std::uint8_t* const stack = T.Stack;
        std::uint32_t sp = 0;
        std::uint32_t c = Code;
        if (Unknown) {
            stack[sp++] = FFirstPixel;
            c = FTable.OldCode;
        }
        while (c > K.RootMax) {
            if (sp >= kStackSize) Corrupt(); // only a cycle in the table gets here
            stack[sp++] = T.Suffix[c];
            c = T.Prefix[c];
        }
        if (sp >= kStackSize) Corrupt();
        FFirstPixel = std::uint8_t(c & K.PixelMask);
        stack[sp++] = FFirstPixel;
        while (sp > 0 && W.Row < W.Height) W.StorePixel(stack[--sp]);
    }

    // Once per code: the share of the code stream read so far.
    void ReportProgress() {
        std::uint8_t percent = 0;
        if (FSrc.Size() > 0) percent = std::uint8_t(std::trunc(double(FSrc.Position()) / double(FSrc.Size()) * 100.0));
        (*FProgress)(TProgressStage::psRunning, percent, kNoText);
    }

    // Without progress reports, the common case runs in a tight loop at the
    // bit depths whose packed stores fit the pixel values.
    template <bool Split>
    std::uint32_t FastRun(std::uint32_t Code) {
        if (FDirect8) return FastRunAt<8, Split>(Code);
        if (W.BitsPerPixel == 4 && W.Width > 0 && K.PixelMask <= 15) return FastRunAt<4, Split>(Code);
        if (W.BitsPerPixel == 1 && W.Width > 0 && K.PixelMask <= 1) return FastRunAt<1, Split>(Code);
        return Code;
    }

    // Codes of a sound table, known or naming the entry being made, whose
    // strings end before the row does, at 8, 4 or 1 bits per pixel, with the
    // state in registers. Takes Code and
    // the codes after it; returns the first one it leaves to the general path.
    template <int Bits, bool Split>
    std::uint32_t FastRunAt(std::uint32_t Code) {
        if (!FSound || W.Row >= W.Height) return Code;
        if (FTable.OldCode > K.RootMax && FTable.OldCode >= FTable.NextFreeCode) return Code;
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
        std::uint32_t c = Code;
        std::uint32_t oldLength = t.Length[table.OldCode];
        std::uint32_t literals = 0;
        std::uint32_t codes = 0;
        for (;;) {
            if (Split && c <= k.RootMax) {
                // A single pixel: its own value, no table to read. The pixel
                // area past the column is still zero.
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
                    c = kEndOfData;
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
            FDirty = kTableSize;
        }
        std::memset(FTables->Prefix, 0, FDirty * sizeof FTables->Prefix[0]);
        std::memset(FTables->Suffix, 0, FDirty * sizeof FTables->Suffix[0]);
        FDirty = kTableSize; // until the decode says how far it wrote
    }
    ~TTablesLease() {
        if (Kept.Tables) return;
        Kept.Tables = std::move(FTables);
        Kept.Dirty = FDirty;
    }
    TTablesLease(const TTablesLease&) = delete;
    TTablesLease& operator=(const TTablesLease&) = delete;

    TDecodeTables& Tables() { return *FTables; }
    void SetWritten(std::uint32_t Slots) { FDirty = std::min<std::uint32_t>(Slots, kTableSize); }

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
std::int32_t Decode(Source& Src, const TDIBHeader& Header, bool Interlaced, int ColorDepth, std::uint8_t* Pixels,
                    const TGIFProgressProc* Progress, TPackBand* Band = nullptr) {
    TTablesLease lease;
    if (Progress) (*Progress)(TProgressStage::psStarting, 0, kNoText);
    TLZWDecoder<Source> decoder(Src, lease.Tables(), Progress, Band);
    try {
        decoder.Decode(Header, Interlaced, ColorDepth, Pixels);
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
constexpr std::int64_t kBandBytes = std::int64_t(256) << 10;

bool DecodesThroughBand(const TDIBHeader& Header, int ColorDepth, const std::uint8_t* Pixels) {
    if (!Pixels || Header.BitsPerPixel == 8 || Header.Width <= 0 || Header.Height <= 0) return false;
    return ColorDepth <= (Header.BitsPerPixel == 4 ? 4 : 1);
}

template <class Source>
std::int32_t DecodePacked(Source& Src, const TDIBHeader& Header, bool Interlaced, int ColorDepth,
                          std::uint8_t* Pixels) {
    TPackBand band;
    band.RowStride = RowStrideOf(Header.Width, 8);
    band.Count = std::int32_t(std::clamp<std::int64_t>(kBandBytes / band.RowStride, 1, Header.Height));
    std::vector<std::uint8_t> rows(std::size_t(band.RowStride * band.Count), 0);
    std::vector<std::int32_t> targets(std::size_t(band.Count), 0);
    band.Rows = rows.data();
    band.Targets = targets.data();
    band.Dest = Pixels;
    band.DestStride = RowStrideOf(Header.Width, Header.BitsPerPixel);
    band.Width = Header.Width;
    band.Height = Header.Height;
    band.Bits = Header.BitsPerPixel;
    const TDIBHeader header8{Header.Width, Header.Height, 8};
    return Decode(Src, header8, Interlaced, ColorDepth, nullptr, nullptr, &band);
}

} // namespace

std::int32_t DecodeGIFData(TStream& Source, const TDIBHeader& Header, bool Interlaced, int ColorDepth,
                           std::uint8_t* Pixels, const TGIFProgressProc& Progress) {
    if (Header.BitsPerPixel != 1 && Header.BitsPerPixel != 4 && Header.BitsPerPixel != 8)
        throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    if (ColorDepth < 1) ColorDepth = 1;
    if (ColorDepth > 8) ColorDepth = 8;
    const TGIFProgressProc* progress = Progress ? &Progress : nullptr;
    std::int32_t rows = 0;
    try {
        if (auto* memory = dynamic_cast<TMemoryStream*>(&Source)) {
            TMemorySource src(*memory);
            if (!progress && DecodesThroughBand(Header, ColorDepth, Pixels))
                rows = DecodePacked(src, Header, Interlaced, ColorDepth, Pixels);
            else
                rows = Decode(src, Header, Interlaced, ColorDepth, Pixels, progress);
        } else {
            TStreamSource src(Source);
            rows = Decode(src, Header, Interlaced, ColorDepth, Pixels, progress);
        }
    } catch (const std::exception& e) {
        if (progress) (*progress)(TProgressStage::psEnding, 0, e.what());
        throw;
    }
    if (progress) (*progress)(TProgressStage::psEnding, 100, kNoText);
    return rows;
}

} // namespace kelmora
