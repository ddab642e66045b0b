// LZW encoder for pixels that may each take one of two indices (a pixel a
// frame leaves as it was can be transparent or its own colour): every code
// written is the longest string the table holds that fits the choices from
// there on, so the frame codes as short as its freedom lets a greedy coder.
// The table is the decoder's own, entry for entry: an entry is made when the
// code after it is written, as a decoder makes it when it reads that code.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gif/LZW.h"
#include "gif/LZWInternal.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace kelmora {

namespace {

using namespace lzw;

// The decoder's table is never let reach its last slots: a clear follows.
constexpr std::uint32_t ClearAt = TableSize - 2;
// Strings followed at once; more are dropped (they are rare).
constexpr std::size_t MaxLive = 32;
// A full table kept: its strings are measured over blocks of this many
// codes, and it is cleared once a block covers less than KeptShare percent
// of the pixels the first block after it filled covered.
constexpr std::size_t BlockCodes = 512;
constexpr std::size_t KeptShare = 75;

class TCodePacker {
public:
    int CodeSize = 0;
    void Put(std::uint32_t code) {
        FBits |= std::uint64_t(code) << FCount;
        FCount += std::uint32_t(CodeSize);
        while (FCount >= 8) {
            FBytes.push_back(std::uint8_t(FBits));
            FBits >>= 8;
            FCount -= 8;
        }
    }
    void WriteTo(TStream& stream) {
        if (FCount > 0) FBytes.push_back(std::uint8_t(FBits));
        for (std::size_t at = 0; at < FBytes.size(); at += MaxSubBlock) {
            const std::size_t n = std::min<std::size_t>(MaxSubBlock, FBytes.size() - at);
            stream.WriteByte(std::uint8_t(n));
            stream.WriteBuffer(FBytes.data() + at, n);
        }
        stream.WriteByte(0);
    }

private:
    std::vector<std::uint8_t> FBytes;
    std::uint64_t FBits = 0;
    std::uint32_t FCount = 0;
};

// children[code << bits | pixel]: the code of that string plus pixel, 0 for
// none. The table of each thread is kept for its next call and left all zero
// (only the slots a call used are cleared), so a frame does not pay for
// zeroing up to 2 MiB. One coder at a time uses a thread's table.
class TChildTable {
public:
    explicit TChildTable(int bits) : FChildren(Table(std::size_t(TableSize) << bits)) { FUsed.reserve(TableSize); }
    TChildTable(const TChildTable&) = delete;
    TChildTable& operator=(const TChildTable&) = delete;
    ~TChildTable() { Clear(); }

    std::uint32_t At(std::size_t slot) const { return FChildren[slot]; }
    void Set(std::size_t slot, std::uint16_t code) {
        FChildren[slot] = code;
        FUsed.push_back(std::uint32_t(slot));
    }
    void Clear() {
        for (const std::uint32_t slot : FUsed) FChildren[slot] = 0;
        FUsed.clear();
    }

private:
    static std::uint16_t* Table(std::size_t size) {
        thread_local std::vector<std::uint16_t> children;
        if (children.size() < size) children.resize(size, 0);
        return children.data();
    }
    std::uint16_t* FChildren;
    std::vector<std::uint32_t> FUsed;
};

class TChoiceCoder {
public:
    TChoiceCoder(const std::uint8_t* indices, const std::uint8_t* alternates, std::size_t n, int initialCodeSize,
                 std::uint8_t* chosen, const std::uint8_t* close)
        : FIndices(indices),
          FAlternates(alternates),
          FChosen(chosen),
          FClose(close),
          FN(n),
          FBits(initialCodeSize),
          FInitialCodeSize(initialCodeSize),
          FClearCode(1u << initialCodeSize),
          FEndCode(FClearCode + 1),
          FChildren(initialCodeSize) {
        std::fill_n(FFirstChild, TableSize, std::uint16_t(0));
        for (std::uint32_t c = 0; c < FClearCode; ++c) {
            FPrefixOf[c] = 0;
            FLength[c] = 1;
            FSuffixOf[c] = FFirstOf[c] = std::uint8_t(c);
        }
    }

    void Run(bool deferred) {
        Reset();
        for (std::size_t pos = 0; pos < FN;) {
            std::size_t len = 0;
            std::uint32_t code = LongestFit(pos, len);
            TakeNextCode(pos, code, len);
            Write(pos, code);
            pos += len;
            Grow(code);
            if (!deferred) {
                if (FNext >= ClearAt && pos < FN) Reset();
            } else {
                KeepOrClear(pos);
            }
        }
        FOut.Put(FEndCode);
    }

    void WriteTo(TStream& stream) { FOut.WriteTo(stream); }

private:
    void Reset() {
        if (FOut.CodeSize == 0) FOut.CodeSize = FInitialCodeSize + 1;
        FOut.Put(FClearCode); // at the width the decoder reads it
        FOut.CodeSize = FInitialCodeSize + 1;
        FChildren.Clear();
        if (FClose) std::fill_n(FFirstChild, FNext, std::uint16_t(0));
        FNext = FEndCode + 1;
        FHavePrevious = false;
    }

    // The longest string the table holds from pos that fits the choices,
    // following up to MaxLive candidates at once; on a tie the string of
    // first choices.
    std::uint32_t LongestFit(std::size_t pos, std::size_t& len) {
        std::uint32_t live[MaxLive], grown[MaxLive];
        std::size_t count = 0;
        live[count++] = FIndices[pos];
        if (FAlternates[pos] != FIndices[pos]) live[count++] = FAlternates[pos];
        len = 1;
        std::uint32_t primary = FIndices[pos];
        std::size_t primaryLen = 1;
        bool primaryLive = true;
        while (pos + len < FN) {
            if (primaryLive) {
                if (const std::uint32_t c = FChildren.At(std::size_t(primary) << FBits | FIndices[pos + len]))
                    primary = c, primaryLen = len + 1;
                else
                    primaryLive = false;
            }
            const std::uint32_t a = FIndices[pos + len], b = FAlternates[pos + len];
            std::size_t kept = 0;
            for (std::size_t i = 0; i < count && kept < MaxLive; ++i) {
                const std::size_t base = std::size_t(live[i]) << FBits;
                if (const std::uint32_t c = FChildren.At(base | a)) grown[kept++] = c;
                if (b != a && kept < MaxLive)
                    if (const std::uint32_t c = FChildren.At(base | b)) grown[kept++] = c;
                if (FClose) {
                    const std::uint8_t* near = FClose + std::size_t(b) * 256;
                    for (std::uint32_t c = FFirstChild[live[i]]; c && kept < MaxLive; c = FSibling[c])
                        if (FSuffixOf[c] != a && FSuffixOf[c] != b && near[FSuffixOf[c]]) grown[kept++] = c;
                }
            }
            if (kept == 0) break;
            std::copy_n(grown, kept, live);
            count = kept;
            ++len;
        }
        return len == primaryLen ? primary : live[0];
    }

    bool Fits(std::size_t p, std::uint8_t v) const {
        return FIndices[p] == v || FAlternates[p] == v || (FClose && FClose[std::size_t(FAlternates[p]) * 256 + v]);
    }

    // The code the decoder is about to define, the previous string and its
    // own first pixel, may be written at once when the pixels fit it.
    void TakeNextCode(std::size_t pos, std::uint32_t& code, std::size_t& len) {
        if (!FHavePrevious || FNext >= TableSize || FLength[FPrevious] + 1u <= len || pos + FLength[FPrevious] + 1 > FN)
            return;
        const std::size_t k = FLength[FPrevious];
        bool ok = Fits(pos, FFirstOf[FPrevious]) && Fits(pos + k, FFirstOf[FPrevious]);
        for (std::uint32_t c = FPrevious, i = std::uint32_t(k); ok && i-- > 0; c = FPrefixOf[c])
            ok = Fits(pos + i, FSuffixOf[c]);
        if (ok) code = FNext, len = k + 1;
    }

    void Define(std::uint32_t suffix) {
        FPrefixOf[FNext] = std::uint16_t(FPrevious);
        FSuffixOf[FNext] = std::uint8_t(suffix);
        FFirstOf[FNext] = FFirstOf[FPrevious];
        FLength[FNext] = std::uint16_t(FLength[FPrevious] + 1);
    }

    void Write(std::size_t pos, std::uint32_t code) {
        if (code == FNext) Define(FFirstOf[FPrevious]);
        FOut.Put(code);
        if (FChosen)
            for (std::uint32_t c = code, k = FLength[code]; k-- > 0; c = FPrefixOf[c]) FChosen[pos + k] = FSuffixOf[c];
    }

    // The entry the decoder makes on reading code: the previous string and
    // code's first pixel.
    void Grow(std::uint32_t code) {
        if (FHavePrevious && FNext < TableSize) {
            FChildren.Set(std::size_t(FPrevious) << FBits | FFirstOf[code], std::uint16_t(FNext));
            Define(FFirstOf[code]);
            FSibling[FNext] = FFirstChild[FPrevious];
            FFirstChild[FPrevious] = std::uint16_t(FNext);
            ++FNext;
            // The decoder reads wider codes from here.
            if (FNext >= (1u << FOut.CodeSize) && FOut.CodeSize < MaxCodeSize) ++FOut.CodeSize;
        }
        FPrevious = code;
        FHavePrevious = true;
    }

    // A full table is kept while its strings stay as long as they were when
    // it filled: a clear starts over only once they shorten.
    void KeepOrClear(std::size_t pos) {
        if (FNext != TableSize || pos >= FN) {
            FBlockCodes = 0;
            FBlockStart = pos;
            return;
        }
        if (++FBlockCodes < BlockCodes) return;
        const std::size_t pixels = pos - FBlockStart;
        if (FFirstBlockPixels == 0)
            FFirstBlockPixels = pixels;
        else if (pixels * 100 < FFirstBlockPixels * KeptShare) {
            Reset();
            FFirstBlockPixels = 0;
        }
        FBlockCodes = 0;
        FBlockStart = pos;
    }

    const std::uint8_t *FIndices, *FAlternates;
    std::uint8_t* FChosen;
    const std::uint8_t* FClose;
    const std::size_t FN;
    const int FBits, FInitialCodeSize;
    const std::uint32_t FClearCode, FEndCode;
    TChildTable FChildren;
    TCodePacker FOut;
    std::uint16_t FPrefixOf[TableSize], FLength[TableSize];
    std::uint8_t FSuffixOf[TableSize], FFirstOf[TableSize];
    // With close, the children of each code in a list, newest first, 0 ending it.
    std::uint16_t FFirstChild[TableSize], FSibling[TableSize];
    std::uint32_t FNext = 0, FPrevious = 0;
    bool FHavePrevious = false;
    std::size_t FBlockCodes = 0, FBlockStart = 0, FFirstBlockPixels = 0;
};

} // namespace

void EncodeLZWChoosing(TStream& Stream, const std::uint8_t* indices, const std::uint8_t* alternates, std::int32_t width,
                       std::int32_t height, int tableBits, std::uint8_t* chosen, const std::uint8_t* close,
                       bool keepFullTable) {
    if (width < 1 || height < 1 || tableBits < 1 || tableBits > 8)
        throw EInvalidGraphicOperation(strings::SGIFEncodeError);
    const int initialCodeSize = std::max(tableBits, 2);
    Stream.WriteByte(std::uint8_t(initialCodeSize));
    const std::uint32_t clearCode = 1u << initialCodeSize;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    for (std::size_t p = 0; p < n; ++p)
        if (indices[p] >= clearCode || alternates[p] >= clearCode)
            throw EInvalidGraphicOperation(strings::SGIFEncodeError);
    TChoiceCoder coder(indices, alternates, n, initialCodeSize, chosen, close);
    coder.Run(keepFullTable);
    coder.WriteTo(Stream);
}

} // namespace kelmora
