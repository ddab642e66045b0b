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

} // namespace

void EncodeLZWChoosing(TStream& Stream, const std::uint8_t* indices, const std::uint8_t* alternates, std::int32_t width,
                       std::int32_t height, int tableBits, std::uint8_t* chosen, const std::uint8_t* close,
                       bool keepFullTable) {
    const bool deferred = keepFullTable;
    if (width < 1 || height < 1 || tableBits < 1 || tableBits > 8)
        throw EInvalidGraphicOperation(strings::SGIFEncodeError);
    const int initialCodeSize = std::max(tableBits, 2);
    const int bits = initialCodeSize;
    Stream.WriteByte(std::uint8_t(initialCodeSize));
    const std::uint32_t clearCode = 1u << initialCodeSize, endCode = clearCode + 1;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    for (std::size_t p = 0; p < n; ++p)
        if (indices[p] >= clearCode || alternates[p] >= clearCode)
            throw EInvalidGraphicOperation(strings::SGIFEncodeError);

    // children[code << bits | pixel]: the code of that string plus pixel, 0 for none.
    std::vector<std::uint16_t> children(std::size_t(TableSize) << bits, 0);
    std::vector<std::uint32_t> used;
    used.reserve(TableSize);
    std::uint16_t prefixOf[TableSize], length[TableSize];
    std::uint8_t suffixOf[TableSize], firstOf[TableSize];
    // With close, the children of each code in a list, newest first, 0 ending it.
    std::uint16_t firstChild[TableSize], sibling[TableSize];
    std::fill_n(firstChild, TableSize, std::uint16_t(0));
    for (std::uint32_t c = 0; c < clearCode; ++c) {
        prefixOf[c] = 0;
        length[c] = 1;
        suffixOf[c] = firstOf[c] = std::uint8_t(c);
    }

    TCodePacker out;
    std::uint32_t next = 0, previous = 0;
    bool havePrevious = false;
    auto reset = [&] {
        if (out.CodeSize == 0) out.CodeSize = initialCodeSize + 1;
        out.Put(clearCode); // at the width the decoder reads it
        out.CodeSize = initialCodeSize + 1;
        for (const std::uint32_t slot : used) children[slot] = 0;
        used.clear();
        if (close) std::fill_n(firstChild, next, std::uint16_t(0));
        next = endCode + 1;
        havePrevious = false;
    };
    reset();

    std::size_t blockCodes = 0, blockStart = 0, firstBlockPixels = 0;
    std::uint32_t live[MaxLive], grown[MaxLive];
    for (std::size_t pos = 0; pos < n;) {
        std::size_t count = 0;
        live[count++] = indices[pos];
        if (alternates[pos] != indices[pos]) live[count++] = alternates[pos];
        std::size_t len = 1;
        std::uint32_t primary = indices[pos];
        std::size_t primaryLen = 1;
        bool primaryLive = true;
        while (pos + len < n) {
            if (primaryLive) {
                if (const std::uint32_t c = children[std::size_t(primary) << bits | indices[pos + len]])
                    primary = c, primaryLen = len + 1;
                else
                    primaryLive = false;
            }
            const std::uint32_t a = indices[pos + len], b = alternates[pos + len];
            std::size_t kept = 0;
            for (std::size_t i = 0; i < count && kept < MaxLive; ++i) {
                const std::size_t base = std::size_t(live[i]) << bits;
                if (const std::uint32_t c = children[base | a]) grown[kept++] = c;
                if (b != a && kept < MaxLive)
                    if (const std::uint32_t c = children[base | b]) grown[kept++] = c;
                if (close) {
                    const std::uint8_t* near = close + std::size_t(b) * 256;
                    for (std::uint32_t c = firstChild[live[i]]; c && kept < MaxLive; c = sibling[c])
                        if (suffixOf[c] != a && suffixOf[c] != b && near[suffixOf[c]]) grown[kept++] = c;
                }
            }
            if (kept == 0) break;
            std::copy_n(grown, kept, live);
            count = kept;
            ++len;
        }
        // On a tie the string of first choices.
        std::uint32_t code = len == primaryLen ? primary : live[0];
        // The code the decoder is about to define, the previous string and
        // its own first pixel, may be written at once when the pixels fit it.
        if (havePrevious && next < TableSize && length[previous] + 1u > len && pos + length[previous] + 1 <= n) {
            const std::size_t k = length[previous];
            auto fits = [&](std::size_t p, std::uint8_t v) {
                return indices[p] == v || alternates[p] == v || (close && close[std::size_t(alternates[p]) * 256 + v]);
            };
            bool ok = fits(pos, firstOf[previous]) && fits(pos + k, firstOf[previous]);
            for (std::uint32_t c = previous, i = std::uint32_t(k); ok && i-- > 0; c = prefixOf[c])
                ok = fits(pos + i, suffixOf[c]);
            if (ok) code = next, len = k + 1;
        }
        if (code == next) {
            prefixOf[next] = std::uint16_t(previous);
            suffixOf[next] = firstOf[previous];
            firstOf[next] = firstOf[previous];
            length[next] = std::uint16_t(length[previous] + 1);
        }
        out.Put(code);
        if (chosen)
            for (std::uint32_t c = code, k = length[code]; k-- > 0; c = prefixOf[c]) chosen[pos + k] = suffixOf[c];
        pos += len;
        if (havePrevious && next < TableSize) {
            const std::size_t slot = std::size_t(previous) << bits | firstOf[code];
            children[slot] = std::uint16_t(next);
            used.push_back(std::uint32_t(slot));
            prefixOf[next] = std::uint16_t(previous);
            suffixOf[next] = firstOf[code];
            firstOf[next] = firstOf[previous];
            length[next] = std::uint16_t(length[previous] + 1);
            sibling[next] = firstChild[previous];
            firstChild[previous] = std::uint16_t(next);
            ++next;
            // The decoder reads wider codes from here.
            if (next >= (1u << out.CodeSize) && out.CodeSize < MaxCodeSize) ++out.CodeSize;
        }
        previous = code;
        havePrevious = true;
        if (!deferred) {
            if (next >= ClearAt && pos < n) reset();
        } else if (next == TableSize && pos < n) {
            // A full table is kept while its strings stay as long as they were
            // when it filled: a clear starts over only once they shorten.
            if (++blockCodes == BlockCodes) {
                const std::size_t pixels = pos - blockStart;
                if (firstBlockPixels == 0)
                    firstBlockPixels = pixels;
                else if (pixels * 100 < firstBlockPixels * KeptShare) {
                    reset();
                    firstBlockPixels = 0;
                }
                blockCodes = 0;
                blockStart = pos;
            }
        } else {
            blockCodes = 0;
            blockStart = pos;
        }
    }
    out.Put(endCode);
    out.WriteTo(Stream);
}

} // namespace kelmora
