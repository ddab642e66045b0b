// LZW decoder of one GIF frame's code stream into a bottom-up paletted pixel
// area, as a few named steps over one small state: codes come in through
// LZWCodeSource.h, pixels go out through LZWPixelWriter.h. LZW.md beside it
// is the map: which path a frame takes and which state serves each.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "gif/LZW.h"
#include "gif/LZWCodeSource.h"
#include "gif/LZWInternal.h"
#include "gif/LZWPixelWriter.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora {

std::int32_t NextInterlacedRow(std::int32_t row, std::int32_t height, std::uint32_t& pass) {
    const std::int64_t step = InterlacedRowStep(pass);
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

// Output in stream order, before it goes to the frame's rows. A string ends
// at the window's limit at the latest; its copy may run on up to CopySlack
// bytes past its end.
constexpr std::uint32_t WindowBytes = 256u << 10;
constexpr std::uint32_t CopyBlock = 16;
constexpr std::uint32_t CopySlack = 8 * CopyBlock;
// What stays in the window when it is full, for the copies of later strings.
constexpr std::uint32_t KeepBytes = 32u << 10;

// An entry of the string table as the stream makes it: the previous code
// (Prefix) and the pixel it gains (Suffix), in one slot so that an entry is
// one store.
struct TLink {
    std::uint16_t Prefix;
    std::uint8_t Suffix;
};

// An entry's chunked form, kept only while the table is sound: Chunk, the
// string's last 1 to 8 pixels (its length's remainder, 8 when it divides),
// first of them in the low byte and zeros after; WindowCopy, the stream
// position (from 1) of an earlier copy in the window, or 0 (decodes without
// progress reports); Length, the string's pixel count; Head, the entry whose
// string is everything before the chunk (a multiple of 8 pixels long). In
// one 16-byte slot: a new entry is two stores, and what the next one reads
// of its prefix shares a cache line.
struct TChunkedEntry {
    std::uint64_t Chunk;
    std::uint32_t WindowCopy;
    std::uint16_t Length;
    std::uint16_t Head;
};

// The string table: Link follows the stream's codes; Entry holds while the
// table is sound. Slot TableSize takes the entries a full table no longer
// makes, so the fast loop needs no test for it.
// The tables outlive a decode (see TTablesLease), and so do the entries of
// the fixed codes, which no decode writes after Start: FixedFor says which
// fixed codes they were made for (first free code and RootMax, as Start packs
// them), 0 for none. StaleSlots: links below it may hold an earlier decode's
// entries.
struct TDecodeTables {
    TChunkedEntry Entry[TableSize + 1];
    TLink Link[TableSize + 1];
    std::uint8_t Stack[LongestString + ChunkPixels]; // room for a chunk's zeros past the end
    std::uint8_t Window[WindowBytes + CopySlack];
    std::uint32_t FixedFor = 0;
    std::uint32_t StaleSlots = TableSize;
};

// The table string of code (count pixels, sound table) into dest, back to
// front one chunk at a time; up to 7 zero bytes follow at dest + count.
inline void ExpandString(std::uint8_t* dest, std::uint32_t code, std::uint32_t count, const TChunkedEntry* entry) {
    std::uint32_t pos = count - (((count - 1) & (ChunkPixels - 1)) + 1);
    StoreLittleEndian(dest + pos, entry[code].Chunk);
    while (pos > 0) {
        code = entry[code].Head;
        pos -= ChunkPixels;
        StoreLittleEndian(dest + pos, entry[code].Chunk);
    }
}

// The chunked form of old's string (oldLength pixels) with pixel added: a
// new chunk after a full one, else old's last chunk with pixel added. Head
// is read only for strings longer than a chunk; set always, without a
// branch to mispredict.
inline TChunkedEntry ExtendString(const TChunkedEntry* entry, std::uint32_t old, std::uint32_t oldLength,
                                  std::uint8_t pixel, std::uint32_t windowCopy) {
    const std::uint32_t used = oldLength & (ChunkPixels - 1); // pixels in old's last chunk, 0 when it is full
    const std::uint64_t kept = used == 0 ? 0 : entry[old].Chunk;
    return {kept | std::uint64_t(pixel) << (8 * used), windowCopy, std::uint16_t(oldLength + 1),
            used == 0 ? std::uint16_t(old) : entry[old].Head};
}

// A string of count bytes from its earlier copy in the window, in blocks of
// 16 and at least MinBlocks of them, whatever its length: the bytes past its
// end are written again by the strings after it. Each block is loaded before
// it is stored, so where the copy runs into dest, only bytes past the string's
// end come from its own stores. Frames of very long strings take eight blocks
// at least: blocks more than most strings need cost less than the loop's
// mispredicted end, whose trip count changes with every code.
template <std::uint32_t MinBlocks>
inline void CopyWindowString(std::uint8_t* dest, const std::uint8_t* src, std::uint32_t count) {
    static_assert(MinBlocks * CopyBlock <= CopySlack, "the window's slack takes the blocks past a string's end");
    std::uint8_t block[CopyBlock];
    for (std::uint32_t i = 0; i < MinBlocks * CopyBlock; i += CopyBlock) {
        std::memcpy(block, src + i, CopyBlock);
        std::memcpy(dest + i, block, CopyBlock);
    }
    for (std::uint32_t i = MinBlocks * CopyBlock; i < count; i += CopyBlock) {
        std::memcpy(block, src + i, CopyBlock);
        std::memcpy(dest + i, block, CopyBlock);
    }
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
// is full; widens the codes when the next free code reaches the limit. sound
// keeps the chunk bookkeeping of the new entry.
inline void AddEntry(TDecodeTables& tables, TTableState& state, TBitCursor& cursor, std::uint32_t code,
                     std::uint8_t firstPixel, bool sound, std::uint32_t oldLength) {
    if (!state.TableFull) {
        const std::uint32_t entry = state.NextFreeCode;
        tables.Link[entry] = {std::uint16_t(state.OldCode), firstPixel};
        if (sound) tables.Entry[entry] = ExtendString(tables.Entry, state.OldCode, oldLength, firstPixel, 0);
        if (++state.NextFreeCode >= state.CodeLimit) {
            // A full table stays as it is until the stream sends a clear code.
            if (cursor.CodeSize == MaxCodeSize) {
                state.TableFull = true;
            } else {
                cursor.SetCodeSize(cursor.CodeSize + 1);
                state.CodeLimit <<= 1;
            }
        }
    }
    state.OldCode = code;
}

// One decode: reads codes from src and writes their strings into the pixel
// area, through these steps: Start, then Run's loop, per code BeginString
// (the first code and the code after a clear), WriteCode (any other) with
// AddEntry, and ReportProgress or FlatRun between codes.
template <class Source>
class TLZWDecoder {
public:
    // Until a decode ends well, every slot of Prefix and Suffix counts as
    // holding an entry of it.
    TLZWDecoder(Source& src, TDecodeTables& tables, const TGIFProgressProc* Progress)
        : FSrc(src), FTables(tables), FProgress(Progress), FStaleSlots(tables.StaleSlots) {
        FTables.StaleSlots = TableSize;
    }

    void Decode(const TDIBHeader& Header, bool Interlaced, int colorDepth, std::uint8_t* pixels) {
        Start(Header, Interlaced, colorDepth, pixels);
        std::uint32_t code = NextCode();
        // The first codes take single pixels on a branch of their own, which
        // saves the table's loads and the chunk store but only pays where the
        // branch is predictable: when most of them were single pixels the
        // rest of the frame goes on so. Otherwise, where strings are long,
        // every string found in the window is copied from there in blocks
        // (the fewer branches win), at least three of them, eight where
        // strings are very long; else only strings past a chunk.
        bool more = true;
        code = Run<true, true, 0>(code, more);
        const std::uint64_t decoded = PixelsDone();
        if (more && FLiterals * 10 > FCodes * 7)
            code = Run<true, false, 0>(code, more);
        else if (more && decoded >= VeryLongStrings * std::uint64_t(FCodes))
            code = Run<false, false, 8>(code, more);
        else if (more && decoded >= LongStrings * std::uint64_t(FCodes))
            code = Run<false, false, 3>(code, more);
        if (more) code = Run<false, false, 0>(code, more);
        if (code == EndOfData && FWriter.Row < FWriter.Height) throw EInvalidGraphicOperation(strings::SReadError);
        FTables.StaleSlots = std::min<std::uint32_t>(std::max(WrittenSlots(), FStaleSlots), TableSize);
    }

    // Slots of Prefix and Suffix this decode may have written: all below it.
    std::uint32_t WrittenSlots() const { return std::max(FWritten, FTable.NextFreeCode); }
    std::int32_t RowsTouched() const { return FWriter.RowsTouched(); }

private:
    // A power of two: the fast loop tests its bit. 4096 kept frames of a few
    // thousand codes in the sampling loop for half of them or more; 1024 was
    // too few to pick by on some.
    static constexpr std::uint32_t SampleCodes = 2048;
    static constexpr std::uint32_t SampledCode = 1;
    static constexpr std::uint32_t SampledLiteral = SampledCode + (1u << 16);
    static_assert((SampleCodes & (SampleCodes - 1)) == 0 && SampleCodes < (1u << 16));
    static constexpr std::uint32_t LongStrings = 8;      // pixels per code on average
    static constexpr std::uint32_t VeryLongStrings = 32; // and two blocks of 16 or more

    // The decode loop from code first on. LiteralBranch: single pixels on a
    // branch of their own. Sampling counts the fast loop's codes and stops
    // after SampleCodes of them (more stays true). MinCopyBlocks: 0, strings
    // are copied from the window only past a chunk; 3 or 8, every string
    // found there, in that many blocks of 16 at least. Each loop
    // starts on a cache line of its own: where the compiler happened to put
    // them moved single-pixel streams by 10 %.
    template <bool LiteralBranch, bool Sampling, std::uint32_t MinCopyBlocks>
    [[gnu::noinline, gnu::aligned(64)]] std::uint32_t Run(std::uint32_t first, bool& more) {
        std::uint32_t code = first;
        while (code != FFixed.EndCode && code != EndOfData && FWriter.Row < FWriter.Height) {
            if (code == FFixed.ClearCode || FFirstCode) {
                if (!BeginString(code)) break;
            } else {
                WriteCode(code);
            }
            code = NextCode();
            if (FProgress) {
                ReportProgress();
            } else {
                code = FlatRun<LiteralBranch, Sampling, MinCopyBlocks>(code);
                if (Sampling && FCodes >= SampleCodes) return code;
            }
        }
        more = false;
        return code;
    }

    std::uint32_t NextCode() { return ReadNextCode(FSrc, FReader); }

    // The code size byte, the fixed codes, the writer and the fixed entries.
    void Start(const TDIBHeader& Header, bool Interlaced, int colorDepth, std::uint8_t* pixels) {
        FFixed.InitialCodeSize = FSrc.ReadByte();
        if (FFixed.InitialCodeSize < std::uint32_t(MinCodeSize) ||
            FFixed.InitialCodeSize > std::uint32_t(MaxInitialCodeSize))
            throw EInvalidGraphicOperation(strings::SGIFCodeSize);
        FFixed.PixelMask = (1u << colorDepth) - 1;
        FFixed.ClearCode = 1u << FFixed.InitialCodeSize;
        FFixed.EndCode = FFixed.ClearCode + 1;
        FFixed.FirstFreeCode = FFixed.ClearCode + 2;
        FFixed.RootMax = std::min(FFixed.PixelMask, FFixed.ClearCode - 1);
        ResetTable();

        FWriter.Width = Header.Width > 0 ? Header.Width : 0;
        FWriter.Height = Header.Height > 0 ? Header.Height : 0;
        FWriter.BitsPerPixel = Header.BitsPerPixel;
        FWriter.Interlaced = Interlaced;
        FWriter.RowStride = RowStrideOf(FWriter.Width, FWriter.BitsPerPixel);
        FWriter.Pixels = pixels;
        FWriter.SetRowStart();
        FDirect8 = FWriter.BitsPerPixel == 8 && FWriter.Width > 0;
        // Packed rows are filled from the window in bulk where every pixel
        // value fits their depth; stream positions must fit 32 bits.
        FWriter.ValuesFit = FFixed.PixelMask < (1u << FWriter.BitsPerPixel);
        const std::uint64_t pixelCount = std::uint64_t(FWriter.Width) * std::uint64_t(FWriter.Height);
        FWindowPath = !FProgress && FWriter.Width > 0 && FWriter.ValuesFit && pixelCount < (std::uint64_t(1) << 31);
        FFrameEnd = std::uint32_t(pixelCount) + 1;

        // Codes up to RootMax are single pixels; the never-written slots
        // between it and the first free code expand to two pixels (0, 0).
        // Entries above both are written before a sound table reads them.
        // Frames of an animation mostly share their fixed codes: the entries
        // the frame before made are still there.
        const std::uint32_t fixedKey = FFixed.FirstFreeCode << 16 | FFixed.RootMax;
        if (FTables.FixedFor != fixedKey) {
            for (std::uint32_t c = 0; c < FFixed.FirstFreeCode; ++c) {
                FTables.Entry[c] = {c <= FFixed.RootMax ? c : 0, 0, std::uint16_t(c <= FFixed.RootMax ? 1 : 2), 0};
            }
            FTables.FixedFor = fixedKey;
        }
    }

    // A clear code: the initial width and an empty table. Prefix and Suffix
    // keep their entries; a corrupt stream may still walk them.
    void ResetTable() {
        FWritten = std::max(FWritten, FTable.NextFreeCode);
        FReader.Cursor.SetCodeSize(std::int32_t(FFixed.InitialCodeSize) + 1);
        FTable.CodeLimit = 1u << (FFixed.InitialCodeSize + 1);
        FTable.NextFreeCode = FFixed.FirstFreeCode;
    }

    // The first code of the stream, or clear codes and the code after them:
    // one pixel, no entry. False when the stream ends instead.
    bool BeginString(std::uint32_t& code) {
        // Encoders may send clear codes back to back, or a clear right before
        // the end code: neither stands for a pixel.
        while (code == FFixed.ClearCode) {
            ResetTable();
            code = NextCode();
        }
        if (code == EndOfData || code == FFixed.EndCode) return false;
        FFirstCode = false;
        FTable.OldCode = code;
        FTable.TableFull = false;
        FFirstPixel = std::uint8_t(code & FFixed.PixelMask);
        FWriter.StorePixel(FFirstPixel);
        FChunkedFormValid = true;
        return true;
    }

    // Any other code: its string into the pixels, then the entry it makes.
    // A known code writes its table string; an unknown one (KwKwK, or a code
    // past the table) the previous string and that string's first pixel.
    void WriteCode(std::uint32_t code) {
        const bool unknown = code >= FTable.NextFreeCode;
        const std::uint32_t old = FTable.OldCode;
        if (FChunkedFormValid && old > FFixed.RootMax && old >= FTable.NextFreeCode) FChunkedFormValid = false;
        const std::uint32_t n = !FChunkedFormValid ? 0
                                : unknown          ? std::uint32_t(FTables.Entry[old].Length) + 1
                                                   : FTables.Entry[code].Length;
        if (FChunkedFormValid && FDirect8 && n <= ChunkPixels &&
            std::int64_t(FWriter.Column) + ChunkPixels <= FWriter.RowStride &&
            std::int64_t(FWriter.Column) + n <= FWriter.Width)
            WriteChunk(code, unknown, n);
        else if (FChunkedFormValid && n <= LongestString)
            WriteString(code, unknown, n);
        else
            WalkString(code, unknown);
        AddEntry(FTables, FTable, FReader.Cursor, code, FFirstPixel, FChunkedFormValid, FTables.Entry[old].Length);
    }

    // After count pixels written in the row: the next row when it is done.
    void Advance(std::uint32_t count) {
        FWriter.Column += std::int32_t(count);
        if (FWriter.Column >= FWriter.Width) FWriter.NextRow();
    }

    // A string of at most one chunk at 8 bits per pixel, in one store; the
    // zeros past its end fall on pixels not reached yet or on row padding,
    // which are zero already.
    void WriteChunk(std::uint32_t code, bool unknown, std::uint32_t count) {
        std::uint8_t* const start = FWriter.RowStart + FWriter.Column;
        const std::uint64_t v = unknown ? FTables.Entry[FTable.OldCode].Chunk | std::uint64_t(FFirstPixel)
                                                                                    << (8 * (count - 1))
                                        : FTables.Entry[code].Chunk;
        StoreLittleEndian(start, v);
        FFirstPixel = std::uint8_t(v);
        Advance(count);
    }

    // A longer string of a sound table, expanded chunk by chunk: in place when
    // it ends in the row, else on the stack and stored from there.
    void WriteString(std::uint32_t code, bool unknown, std::uint32_t count) {
        const bool inRow = FDirect8 && std::int64_t(FWriter.Column) + count <= FWriter.Width;
        // The string of the table entry that this code writes, and its length.
        const std::uint32_t from = unknown ? FTable.OldCode : code;
        const std::uint32_t tableCount = unknown ? count - 1 : count;
        // Expanding in place writes up to 7 zeros past the string: still
        // inside the row's memory, on pixels not reached yet.
        const bool inPlace = inRow && std::int64_t(FWriter.Column) + tableCount + ChunkPixels <= FWriter.RowStride;
        std::uint8_t* const dest = inRow ? FWriter.RowStart + FWriter.Column : FTables.Stack;
        ExpandString(inPlace ? dest : FTables.Stack, from, tableCount, FTables.Entry);
        if (inRow && !inPlace) CopyString(dest, FTables.Stack, tableCount);
        if (unknown) dest[count - 1] = FFirstPixel;
        FFirstPixel = *dest;
        if (inRow)
            Advance(count);
        else
            FWriter.StorePixels(FTables.Stack, std::int32_t(count));
    }

    // A table no longer sound (a code referred past it): the string walked
    // one pixel at a time onto the stack through Prefix and Suffix, bounded
    // by the stack. The walk stops at RootMax, not at the clear code: with a
    // colour depth below the code size, codes between the two expand through
    // never-written slots.
    void WalkString(std::uint32_t code, bool unknown) {
        if (FStaleSlots > 0) ClearStaleSlots();
        FChunkedFormValid = false;
        std::uint8_t* const stack = FTables.Stack;
        std::uint32_t sp = 0;
        std::uint32_t c = code;
        if (unknown) {
            stack[sp++] = FFirstPixel;
            c = FTable.OldCode;
        }
        while (c > FFixed.RootMax) {
            if (sp >= LongestString) Corrupt(); // only a cycle in the table gets here
            stack[sp++] = FTables.Link[c].Suffix;
            c = FTables.Link[c].Prefix;
        }
        if (sp >= LongestString) Corrupt();
        FFirstPixel = std::uint8_t(c & FFixed.PixelMask);
        stack[sp++] = FFirstPixel;
        while (sp > 0 && FWriter.Row < FWriter.Height) FWriter.StorePixel(stack[--sp]);
    }

    // Before the first walk of a decode: the slots of Prefix and Suffix it
    // has not written read as a fresh table's, whatever an earlier decode
    // left there. Only walks read them, and most decodes never walk.
    [[gnu::noinline, gnu::cold]] void ClearStaleSlots() {
        std::fill_n(FTables.Link, FFixed.FirstFreeCode, TLink{});
        const std::uint32_t written = WrittenSlots();
        if (FStaleSlots > written) std::fill_n(FTables.Link + written, FStaleSlots - written, TLink{});
        FStaleSlots = 0; // cleared: only this decode's own entries from now on
    }

    // Once per code: the share of the code stream read so far.
    void ReportProgress() {
        std::uint8_t percent = 0;
        if (FSrc.Size() > 0) percent = std::uint8_t(std::trunc(double(FSrc.Position()) / double(FSrc.Size()) * 100.0));
        (*FProgress)(TProgressStage::psRunning, percent, NoText);
    }

    // The pixels written so far, in stream order.
    std::uint64_t PixelsDone() const {
        return std::uint64_t(FWriter.RowsDone) * std::uint64_t(FWriter.Width) + std::uint64_t(FWriter.Column);
    }
    // The stream position (from 1) of the writer's next pixel.
    std::uint32_t StreamPos() const { return std::uint32_t(PixelsDone()) + 1; }

    // Where the window stops taking strings: its end, or the frame's last pixel.
    std::uint8_t* WindowLimit(std::uint32_t base) const {
        return FTables.Window + std::min<std::uint32_t>(WindowBytes, FFrameEnd - base);
    }

    // The window's pixels from from to to into the frame's rows.
    void Flush(const std::uint8_t* from, const std::uint8_t* to) { FWriter.StorePixels(from, std::int32_t(to - from)); }

    // Without progress reports, codes of a sound table, known or naming the
    // entry being made, are decoded into the window in stream order with no
    // row logic at all, and handed to the frame's rows in bulk: before each
    // refill of the code buffer (which may fail), when the window is full
    // and on the way out. Every new entry's string lies in the window (the
    // previous string and the current one's first pixel), so a long string is
    // copied from its entry's position while that is still in the window.
    // The run's state lives in one TWindowRun, a local that the steps below
    // (all inlined) keep in registers; members are read into it on the way
    // in and written back on the way out.
    struct TWindowRun {
        std::uint32_t Code = 0; // the code at hand
        // The fixed codes and the buffers, copied where the loop keeps them
        // (a member is read again after each pixel store).
        std::uint32_t RootMax = 0;
        std::uint32_t ClearCode = 0;
        std::uint32_t FirstFree = 0;
        TDecodeTables* Tables = nullptr;
        std::uint8_t* Window = nullptr;
        const std::uint8_t* Buffer = nullptr;
        // The window holds stream positions from Base on; a window byte's
        // stream position is its address less Origin. Out: where the next
        // string goes; Flushed: all before it is in the frame's rows; Limit:
        // where the window stops taking strings.
        std::uint32_t Base = 0;
        std::uintptr_t Origin = 0;
        std::uint8_t* Out = nullptr;
        std::uint8_t* Flushed = nullptr;
        std::uint8_t* Limit = nullptr;
        // The table: the next free code (TableSize once full, so a full
        // table makes its entries in the spare slot), the previous code and
        // where its string lies in the window (0: not there; its length is
        // read from its entry, on the cache line its extension reads anyway).
        std::uint32_t NextFree = 0;
        std::uint32_t PrevCode = 0;
        std::uint32_t PrevPos = 0;
        std::uint8_t FirstPixel = 0; // of the string written last
        TBitCursor Cursor;
        // Sampling: codes counted in the low bits, single pixels from bit 16
        // (one register and one add a code; at most SampleCodes codes).
        std::uint32_t Sampled = 0;
    };

    // Why the window stopped taking codes: no room for the code at hand, or
    // the code is the general path's.
    enum class TStop { WindowFull, GeneralPath };

    // Takes code and the codes after it; returns the first one it leaves to
    // the general path, with the frame up to date.
    template <bool LiteralBranch, bool Sampling, std::uint32_t MinCopyBlocks>
    std::uint32_t FlatRun(std::uint32_t code) {
        if (!CanRunInWindow()) return code;
        TWindowRun r = OpenWindow(code);
        // A string past the frame's last pixel is the general path's.
        while (FillWindow<LiteralBranch, Sampling, MinCopyBlocks>(r) == TStop::WindowFull &&
               r.Base + std::uint32_t(r.Limit - r.Window) < FFrameEnd)
            SlideWindow(r);
        CloseWindow(r);
        return r.Code;
    }

    bool CanRunInWindow() const {
        if (!FWindowPath || !FChunkedFormValid || FWriter.Row >= FWriter.Height) return false;
        return FTable.OldCode <= FFixed.RootMax || FTable.OldCode < FTable.NextFreeCode;
    }

    // The run's state from the members; a window not in step with the
    // frame (the general path wrote pixels it does not hold) starts afresh.
    [[gnu::always_inline]] TWindowRun OpenWindow(std::uint32_t code) {
        const std::uint32_t pos = StreamPos();
        if (FWinBase + FWinFill != pos) {
            FWinBase = pos;
            FWinFill = 0;
            FPrevPos = 0;
        }
        TWindowRun r;
        r.Code = code;
        r.RootMax = FFixed.RootMax;
        r.ClearCode = FFixed.ClearCode;
        r.FirstFree = FFixed.FirstFreeCode;
        r.Tables = &FTables;
        r.Window = FTables.Window;
        r.Buffer = FReader.Buffer;
        r.Base = FWinBase;
        r.Origin = reinterpret_cast<std::uintptr_t>(r.Window) - r.Base;
        r.Out = r.Window + FWinFill;
        r.Flushed = r.Out;
        r.Limit = WindowLimit(r.Base);
        r.NextFree = FTable.NextFreeCode;
        r.PrevCode = FTable.OldCode;
        r.PrevPos = FPrevPos;
        r.FirstPixel = FFirstPixel;
        r.Cursor = FReader.Cursor;
        return r;
    }

    // The window's pixels into the frame, and the run's state back into the
    // members.
    [[gnu::always_inline]] void CloseWindow(TWindowRun& r) {
        Flush(r.Flushed, r.Out);
        FLiterals += r.Sampled >> 16;
        FCodes += r.Sampled & 0xFFFF;
        FTable.NextFreeCode = r.NextFree;
        FTable.TableFull = r.NextFree == TableSize;
        FTable.CodeLimit = 1u << r.Cursor.CodeSize;
        FTable.OldCode = r.PrevCode;
        FReader.Cursor = r.Cursor;
        FFirstPixel = r.FirstPixel;
        FPrevPos = r.PrevPos;
        FWinBase = r.Base;
        FWinFill = std::uint32_t(r.Out - r.Window);
    }

    // Codes into the window until one does not fit (WindowFull) or is left
    // to the general path (GeneralPath: r.Code is that code, EndOfData at
    // the end of the data; Sampling also stops here after SampleCodes).
    template <bool LiteralBranch, bool Sampling, std::uint32_t MinCopyBlocks>
    [[gnu::always_inline]] TStop FillWindow(TWindowRun& r) {
        for (;;) {
            if (LiteralBranch && r.Code <= r.RootMax) {
                if (r.Out >= r.Limit) return TStop::WindowFull;
                PutLiteral<Sampling>(r);
            } else {
                if (!TakesString<LiteralBranch>(r)) return TStop::GeneralPath;
                const bool kwKwK = r.Code == r.NextFree;
                const std::uint32_t n = StringLength(r, kwKwK);
                if (r.Out + n > r.Limit) return TStop::WindowFull;
                PutString<LiteralBranch, Sampling, MinCopyBlocks>(r, kwKwK, n);
            }
            if (!NextWindowCode(r)) return TStop::GeneralPath;
            if (Sampling && (r.Sampled & SampleCodes) != 0) return TStop::GeneralPath;
        }
    }

    // A single pixel (the window has room for it): its own value, no table
    // to read.
    template <bool Sampling>
    [[gnu::always_inline]] void PutLiteral(TWindowRun& r) {
        *r.Out = std::uint8_t(r.Code);
        r.FirstPixel = std::uint8_t(r.Code);
        AddWindowEntry<true>(r, 1, PositionOf(r, r.Out));
        if constexpr (Sampling) r.Sampled += SampledLiteral;
    }

    // The window takes known entries and KwKwK; the clear and end codes, the
    // unused codes below them and codes past the table go to the general path.
    template <bool LiteralBranch>
    [[gnu::always_inline]] static bool TakesString(const TWindowRun& r) {
        if constexpr (LiteralBranch) return r.Code - r.FirstFree <= r.NextFree - r.FirstFree;
        return r.Code <= r.NextFree && r.Code - r.ClearCode >= 2;
    }

    // The pixel count of r.Code's string; kwKwK: the previous string and one more.
    [[gnu::always_inline]] static std::uint32_t StringLength(const TWindowRun& r, bool kwKwK) {
        return kwKwK ? r.Tables->Entry[r.PrevCode].Length + 1u : r.Tables->Entry[r.Code].Length;
    }

    // A string of n pixels (the window has room for it) and its entry.
    template <bool LiteralBranch, bool Sampling, std::uint32_t MinCopyBlocks>
    [[gnu::always_inline]] void PutString(TWindowRun& r, bool kwKwK, std::uint32_t n) {
        WriteWindowString<MinCopyBlocks>(r, kwKwK, n);
        // A KwKwK code wrote the previous string and the pixel it had begun
        // with, its entry holds that string and the pixel it begins with in
        // the table: they differ after a first code past the colour depth
        // (stored as its masked pixel), and then what was written is no copy.
        const bool copyOfEntry = !kwKwK || r.Out[0] == r.FirstPixel;
        r.FirstPixel = r.Out[0];
        AddWindowEntry<LiteralBranch || MinCopyBlocks == 0>(r, n, copyOfEntry ? PositionOf(r, r.Out) : 0);
        if constexpr (Sampling) r.Sampled += SampledCode;
    }

    // The string of r.Code (n pixels; KwKwK: the previous string, then
    // FirstPixel) at r.Out: copied from the window where an earlier copy is
    // still there (MinCopyBlocks 0: only past a chunk), else in one chunk
    // store or expanded chunk by chunk.
    template <std::uint32_t MinCopyBlocks>
    [[gnu::always_inline]] void WriteWindowString(TWindowRun& r, bool kwKwK, std::uint32_t n) {
        TDecodeTables& t = *r.Tables;
        const std::uint32_t at = kwKwK ? r.PrevPos : t.Entry[r.Code].WindowCopy;
        if (MinCopyBlocks > 0 && at >= r.Base) {
            CopyWindowString<(MinCopyBlocks > 0 ? MinCopyBlocks : 2)>(r.Out, AddressOf(r, at), n);
        } else if (n <= ChunkPixels) {
            const std::uint64_t v = kwKwK ? t.Entry[r.PrevCode].Chunk | std::uint64_t(r.FirstPixel) << (8 * (n - 1))
                                          : t.Entry[r.Code].Chunk;
            StoreLittleEndian(r.Out, v);
            return;
        } else if (at >= r.Base) {
            CopyWindowString<2>(r.Out, AddressOf(r, at), n);
        } else if (!kwKwK) {
            // Its copy left the window: this one serves from now on.
            ExpandString(r.Out, r.Code, n, t.Entry);
            t.Entry[r.Code].WindowCopy = PositionOf(r, r.Out);
        } else {
            ExpandString(r.Out, r.PrevCode, n - 1, t.Entry);
        }
        if (kwKwK) r.Out[n - 1] = r.FirstPixel;
    }

    // The entry of a code whose string (n pixels, first r.FirstPixel) was
    // written at r.Out: the previous string, then that pixel; at is where the
    // string written lies when it is the code's table string, else 0. Widens
    // the codes when the entry fills them, and moves on past the string.
    template <bool LiteralBranch>
    [[gnu::always_inline]] void AddWindowEntry(TWindowRun& r, std::uint32_t n, std::uint32_t at) {
        TDecodeTables& t = *r.Tables;
        const std::uint32_t entry = r.NextFree;
        t.Link[entry] = {std::uint16_t(r.PrevCode), r.FirstPixel};
        t.Entry[entry] = ExtendString(t.Entry, r.PrevCode, t.Entry[r.PrevCode].Length, r.FirstPixel, r.PrevPos);
        if constexpr (LiteralBranch) {
            // The test for a full table only where the codes widen anyway.
            if (++r.NextFree > r.Cursor.CodeMask) {
                if (r.Cursor.CodeSize < MaxCodeSize)
                    r.Cursor.SetCodeSize(r.Cursor.CodeSize + 1);
                else
                    r.NextFree = TableSize;
            }
        } else {
            // The long-string loops ran slower with the form above (fewer
            // instructions, but laid out worse).
            r.NextFree = std::min(r.NextFree + 1, std::uint32_t(TableSize));
            if (r.NextFree > r.Cursor.CodeMask && r.Cursor.CodeSize < MaxCodeSize)
                r.Cursor.SetCodeSize(r.Cursor.CodeSize + 1);
        }
        r.PrevPos = at;
        r.PrevCode = r.Code;
        r.Out += n;
    }

    // The next code into r.Code; false at the end of the data (r.Code is
    // EndOfData then). The frame is brought up to date before a refill,
    // which may throw.
    [[gnu::always_inline]] bool NextWindowCode(TWindowRun& r) {
        if (!r.Cursor.HasCode()) [[unlikely]] {
            Flush(r.Flushed, r.Out);
            r.Flushed = r.Out;
            r.Cursor = Refill(FSrc, FReader.Buffer, r.Cursor);
            if (!r.Cursor.HasCode()) {
                r.Code = EndOfData;
                return false;
            }
        }
        r.Code = TakeCode(r.Buffer, r.Cursor);
        return true;
    }

    // The window is full: what it holds goes to the frame and its last
    // KeepBytes move to its start, for the copies of later strings.
    void SlideWindow(TWindowRun& r) {
        Flush(r.Flushed, r.Out);
        const std::uint32_t used = std::uint32_t(r.Out - r.Window);
        const std::uint32_t drop = used > KeepBytes ? used - KeepBytes : 0;
        std::memmove(r.Window, r.Window + drop, used - drop);
        r.Base += drop;
        r.Origin -= drop;
        r.Out -= drop;
        r.Flushed = r.Out;
        r.Limit = WindowLimit(r.Base);
    }

    static std::uint32_t PositionOf(const TWindowRun& r, const std::uint8_t* p) {
        return std::uint32_t(reinterpret_cast<std::uintptr_t>(p) - r.Origin);
    }
    static const std::uint8_t* AddressOf(const TWindowRun& r, std::uint32_t pos) {
        return reinterpret_cast<const std::uint8_t*>(r.Origin + pos);
    }

    Source& FSrc;
    TDecodeTables& FTables;
    const TGIFProgressProc* FProgress;
    TFixedCodes FFixed;
    TTableState FTable;
    TGIFCodeReader FReader;
    TGIFPixelWriter FWriter;
    bool FDirect8 = false;
    bool FWindowPath = false;
    std::uint32_t FFrameEnd = 0; // stream position past the frame's last pixel
    // The window holds the stream's pixels from position FWinBase on, all in
    // the frame already; FPrevPos is where the last code's string lies in it.
    std::uint32_t FWinBase = 0;
    std::uint32_t FWinFill = 0;
    std::uint32_t FPrevPos = 0;
    bool FFirstCode = true;
    std::uint8_t FFirstPixel = 0;
    // The table is sound: every entry made since the last clear extends an
    // older entry of the same run or a fixed code, so Length, Chunk and Head
    // hold and each string can be copied from where it was last written in
    // the window, or else written back to front chunk by chunk. A code that refers past the
    // table (corrupt data) ends that until the next clear.
    bool FChunkedFormValid = true;
    std::uint32_t FWritten = 0;
    // Prefix and Suffix below it may hold an earlier decode's entries; 0
    // once cleared.
    std::uint32_t FStaleSlots = TableSize;
    // Single-pixel codes and all codes of the fast loop; counted while sampling.
    std::uint32_t FLiterals = 0;
    std::uint32_t FCodes = 0;
};

// The tables of one decode, kept for the thread's next one: small frames
// would otherwise spend more time claiming and zeroing them than decoding.
// A decode started from inside another's progress callback gets tables of
// its own. Nothing is zeroed here: the decoder clears what an earlier
// decode left in Prefix and Suffix before it first walks them (a corrupt
// stream may walk any slot, and must find what a fresh table holds).
class TTablesLease {
public:
    TTablesLease() {
        if (Kept) {
            FTables = std::move(Kept);
        } else {
            // Not zero-filled: only the pages a decode touches are claimed.
            // Copies may read window bytes not written yet; what they read
            // there lands past the string's end and is written again.
            FTables.reset(new TDecodeTables);
        }
    }
    ~TTablesLease() {
        if (!Kept) Kept = std::move(FTables);
    }
    TTablesLease(const TTablesLease&) = delete;
    TTablesLease& operator=(const TTablesLease&) = delete;

    TDecodeTables& Tables() { return *FTables; }

private:
    friend bool lzw::LastTableSlot(std::uint32_t code, TTableSlot& slot);
    static thread_local std::unique_ptr<TDecodeTables> Kept;

    std::unique_ptr<TDecodeTables> FTables;
};

thread_local std::unique_ptr<TDecodeTables> TTablesLease::Kept;

} // namespace

bool lzw::LastTableSlot(std::uint32_t code, TTableSlot& slot) {
    const TDecodeTables* t = TTablesLease::Kept.get();
    if (!t || code > std::uint32_t(TableSize)) return false;
    const TChunkedEntry& e = t->Entry[code];
    slot = {t->Link[code].Prefix, t->Link[code].Suffix, e.Length, e.Chunk, e.Head, e.WindowCopy};
    return true;
}

namespace {

template <class Source>
std::int32_t Decode(Source& src, const TDIBHeader& Header, bool Interlaced, int colorDepth, std::uint8_t* pixels,
                    const TGIFProgressProc* Progress) {
    TTablesLease lease;
    if (Progress) (*Progress)(TProgressStage::psStarting, 0, NoText);
    TLZWDecoder<Source> decoder(src, lease.Tables(), Progress);
    decoder.Decode(Header, Interlaced, colorDepth, pixels);
    return decoder.RowsTouched();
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
