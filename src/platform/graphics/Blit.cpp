// The blits: clipped stretch draws of a bitmap onto a canvas and the transparent stretch draw.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/CanvasTarget.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelmora {

namespace {

using namespace canvastarget;

// Sample positions multiply two 64-bit coordinates before dividing: 128 bits hold the product exactly.
__extension__ using Wide = __int128;

constexpr std::uint32_t Opaque = 0xFF000000u;

// Source pixel readers: the destination value of source pixel x of a row,
// 0 for a skipped pixel (every written pixel is opaque, so 0 is free).
struct Paletted8 {
    const std::uint32_t* Lut;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const { return Lut[row[x]]; }
};
struct Paletted4 {
    const std::uint32_t* Lut;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const {
        return Lut[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
    }
};
struct Paletted1 {
    const std::uint32_t* Lut;
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const {
        return Lut[(row[x >> 3] >> (7 - (x & 7))) & 1];
    }
};
struct DevicePlain {
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const {
        return reinterpret_cast<const std::uint32_t*>(row)[x] | Opaque;
    }
};
struct DeviceColorKey {
    std::uint32_t Key; // 0x00RRGGBB
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const {
        const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
        return (px & 0x00FFFFFFu) == Key ? 0u : px | Opaque;
    }
};
struct DeviceAlphaKey {
    std::uint32_t operator()(const std::uint8_t* row, std::int32_t x) const {
        const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
        return (px >> 24) == 0 ? 0u : px | Opaque;
    }
};

// The opaque device pixels of count colour table entries. A quad holds blue,
// green and red in a device pixel's byte order, so on a little-endian machine
// each is a word with its top byte set: four at a time, as a table is built
// per drawing and a small frame's drawing costs little more than that.
void DevicePixels(const TRGBQuad* quads, std::size_t count, std::uint32_t* lut) {
    static_assert(sizeof(TRGBQuad) == 4);
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
#if defined(__SSE2__)
        const __m128i opaque = _mm_set1_epi32(int(Opaque));
        for (; i + 4 <= count; i += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quads + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lut + i), _mm_or_si128(four, opaque));
        }
#endif
        for (; i < count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, static_cast<const void*>(quads + i), sizeof word);
            lut[i] = word | Opaque;
        }
    } else {
        for (; i < count; ++i) {
            const TRGBQuad q = quads[i];
            lut[i] = Opaque | (std::uint32_t(q.Red) << 16) | (std::uint32_t(q.Green) << 8) | q.Blue;
        }
    }
}

// Where the visible destination pixels sample the source.
struct Plan {
    std::int64_t TargetLeft = 0, TargetTop = 0; // first visible target pixel
    std::int32_t Columns = 0, Rows = 0;
    std::int32_t SourceLeft = 0, SourceTop = 0; // unscaled axes: source of the first visible pixel
    std::vector<std::int32_t> Xs, Ys;           // scaled axes: source per visible pixel
};

// One axis: destination offsets [first, last) of a run of length dstLen
// starting at target dstStart are visible inside [clipLo, clipHi); each
// samples srcStart + floor((2d + 1) * srcLen / (2 dstLen)), kept only inside
// [0, srcSize). Returns false when nothing is left.
bool PlanAxis(std::int64_t dstStart, std::int64_t dstLen, std::int64_t clipLo, std::int64_t clipHi,
              std::int64_t srcStart, std::int64_t srcLen, std::int64_t srcSize, std::int64_t& targetFirst,
              std::int32_t& count, std::int32_t& sourceFirst, std::vector<std::int32_t>& table) {
    std::int64_t first = std::max<std::int64_t>(0, clipLo - dstStart);
    std::int64_t last = std::min(dstLen, clipHi - dstStart);
    if (srcLen == dstLen) {
        first = std::max(first, -srcStart);
        last = std::min(last, srcSize - srcStart);
        if (first >= last) return false;
        targetFirst = dstStart + first;
        count = std::int32_t(last - first);
        sourceFirst = std::int32_t(srcStart + first);
        return true;
    }
    if (first >= last) return false;
    auto sample = [&](std::int64_t d) {
        return std::int64_t(srcStart + Wide(2 * d + 1) * srcLen / (Wide(2) * dstLen));
    };
    // Samples grow with d: trim both ends to the source.
    while (first < last && sample(first) < 0) ++first;
    while (last > first && sample(last - 1) >= srcSize) --last;
    if (first >= last) return false;
    table.resize(std::size_t(last - first));
    for (std::int64_t d = first; d < last; ++d) table[std::size_t(d - first)] = std::int32_t(sample(d));
    targetFirst = dstStart + first;
    count = std::int32_t(last - first);
    return true;
}

template <bool Keyed, class Reader>
void Run(TBitmap& target, const TBitmap& source, const Plan& plan, Reader read) {
    const bool scaledX = !plan.Xs.empty();
    for (std::int32_t j = 0; j < plan.Rows; ++j) {
        const std::uint8_t* src = source.ScanLine(plan.Ys.empty() ? plan.SourceTop + j : plan.Ys[std::size_t(j)]);
        std::uint32_t* dst = DeviceRow(target, plan.TargetTop + j) + plan.TargetLeft;
        if (scaledX) {
            const std::int32_t* xs = plan.Xs.data();
            for (std::int32_t i = 0; i < plan.Columns; ++i) {
                const std::uint32_t v = read(src, xs[i]);
                dst[i] = Keyed && v == 0 ? dst[i] : v;
            }
        } else {
            const std::int32_t x0 = plan.SourceLeft;
            for (std::int32_t i = 0; i < plan.Columns; ++i) {
                const std::uint32_t v = read(src, x0 + i);
                // A select rather than a branch: keyed pixels come in runs of any shape.
                dst[i] = Keyed && v == 0 ? dst[i] : v;
            }
        }
    }
}

// Unscaled paletted rows, where composing spends its time. lut maps an index
// to its destination pixel, 0 for a skipped one (written pixels are opaque).
template <bool Keyed>
void Put(std::uint32_t* dst, std::uint32_t v) {
    // Written as a select; a mask in its place measured no faster.
    *dst = Keyed && v == 0 ? *dst : v;
}

// A drawing of more pixel bytes than this is larger than the last-level
// cache: its rows would be pushed out before anything read them again, so
// they are streamed to memory past the cache, which spares reading every
// line in before it is written.
constexpr std::int64_t StreamFromBytes = std::int64_t(32) << 20;

#if defined(__SSE2__)
// Four pixels streamed to dst (16-byte aligned) from anywhere.
inline void Stream4(std::uint32_t* dst, const std::uint32_t* four) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(four)));
}
#endif

// Streamed stores are ordered before whatever follows the drawing.
inline void EndStores(bool stream) {
#if defined(__SSE2__)
    if (stream) _mm_sfence();
#endif
    (void)stream;
}

bool Aligned16(const std::uint32_t* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

// Eight indices of a row as a word, the first in the lowest byte.
inline std::uint64_t Word8(const std::uint8_t* s) {
    std::uint64_t w;
    std::memcpy(&w, s, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// w shifted on by 16 bits as a step of its own: without the empty asm the
// compiler shifts every index out of the original word, a copy, a shift and a
// mask each, where the two low bytes of a shifted word need one move apiece.
inline void NextPair(std::uint64_t& w) {
    w >>= 16;
    __asm__("" : "+r"(w));
}

#if defined(__SSE2__)
// The low eight bytes of v as a word, the first in the lowest byte.
inline std::uint64_t Low64(__m128i v) {
    std::uint64_t w;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&w), v);
    return w;
}

// Eight pixels of the eight indices of w, each taken from the register, in
// two vectors for two stores. The compiler's vector form of the plain loop
// loads every index on its own and measured a fifth slower (and so did
// loading each index from the row here: those reads wait behind the stores);
// eight separate stores measured slower still on rows wider than the cache.
// Each pixel goes from the table straight into a vector lane: on this wide a
// core, the instructions per pixel are what small frames wait for.
inline void Pixels8(std::uint64_t w, const std::uint32_t* lut, __m128i& lo, __m128i& hi) {
    auto pixel = [lut](std::uint64_t index) { return _mm_cvtsi32_si128(int(lut[index])); };
    const __m128i p0 = pixel(w & 0xFF), p1 = pixel((w >> 8) & 0xFF);
    NextPair(w);
    const __m128i p2 = pixel(w & 0xFF), p3 = pixel((w >> 8) & 0xFF);
    NextPair(w);
    const __m128i p4 = pixel(w & 0xFF), p5 = pixel((w >> 8) & 0xFF);
    NextPair(w);
    const __m128i p6 = pixel(w & 0xFF), p7 = pixel(w >> 8);
    lo = _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
    hi = _mm_unpacklo_epi64(_mm_unpacklo_epi32(p4, p5), _mm_unpacklo_epi32(p6, p7));
}
#endif

// The eight pixels of the indices of w stored at dst.
inline void Put8(std::uint32_t* dst, std::uint64_t w, const std::uint32_t* lut) {
#if defined(__SSE2__)
    __m128i lo, hi;
    Pixels8(w, lut, lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), hi);
#else
    for (int k = 0; k < 8; ++k, w >>= 8) dst[k] = lut[w & 0xFF];
#endif
}

// The eight pixels of w over dst, where bit k of keyed says index k is the
// skipped one (its table entry is 0): a mixed group keeps the destination
// under its skipped pixels by a mask, not a branch per pixel.
inline void PutKeyed8(std::uint32_t* dst, std::uint64_t w, unsigned keyed, const std::uint32_t* lut) {
    if (keyed == 0xFF) return;
#if defined(__SSE2__)
    __m128i lo, hi;
    Pixels8(w, lut, lo, hi);
    if (keyed != 0) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
        const __m128i under4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 4));
        lo = _mm_or_si128(lo, _mm_and_si128(under, _mm_cmpeq_epi32(lo, zero)));
        hi = _mm_or_si128(hi, _mm_and_si128(under4, _mm_cmpeq_epi32(hi, zero)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), hi);
#else
    for (int k = 0; k < 8; ++k, w >>= 8)
        if (((keyed >> k) & 1u) == 0) dst[k] = lut[w & 0xFF];
#endif
}

// Keyed on the single index keyIndex (or on several, keyIndex -1): sixteen
// pixels are tested at once, so that a run wholly keyed costs nothing and one
// without a keyed pixel is stored without reading the destination.
template <bool Keyed>
void Row8(const std::uint8_t* src, std::uint32_t* dst, std::int32_t x0, std::int32_t columns, const std::uint32_t* lut,
          int keyIndex, bool stream) {
    const std::uint8_t* s = src + x0;
    std::int32_t i = 0;
#if defined(__SSE2__)
    if (!Keyed && stream) {
        // Eight pixels of one index, the run a flat area is made of, are one
        // pixel stored eight times.
        constexpr std::uint64_t Ones = 0x0101010101010101u;
        for (; i < columns && !Aligned16(dst + i); ++i) dst[i] = lut[s[i]];
        for (; i + 8 <= columns; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, s + i, sizeof word);
            if (word == Ones * (word & 0xFF)) {
                const __m128i pixel = _mm_set1_epi32(int(lut[word & 0xFF]));
                _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), pixel);
                _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 4), pixel);
            } else {
                std::uint32_t eight[8];
                for (int k = 0; k < 8; ++k) eight[k] = lut[s[i + k]];
                Stream4(dst + i, eight);
                Stream4(dst + i + 4, eight + 4);
            }
        }
    }
#endif
    (void)stream;
    if (Keyed && keyIndex >= 0) {
#if defined(__SSE2__)
        // Sixteen indices compared with the key at once: a run wholly keyed
        // costs a load, a compare and a branch.
        const __m128i key = _mm_set1_epi8(char(keyIndex));
        auto put16 = [&](__m128i v, std::int32_t at) {
            const unsigned keyed = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, key)));
            if (keyed == 0xFFFF) return;
            PutKeyed8(dst + at, Low64(v), keyed & 0xFF, lut);
            PutKeyed8(dst + at + 8, Low64(_mm_unpackhi_epi64(v, v)), keyed >> 8, lut);
        };
        auto load16 = [s](std::int32_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)); };
        if (i + 16 <= columns) {
            // The next sixteen are read before these are stored, as for unkeyed rows.
            __m128i v = load16(i);
            for (; i + 32 <= columns; i += 16) {
                const __m128i next = load16(i + 16);
                put16(v, i);
                v = next;
            }
            put16(v, i);
            i += 16;
        }
        for (; i + 8 <= columns; i += 8) {
            const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i));
            PutKeyed8(dst + i, Low64(v), unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, key))) & 0xFF, lut);
        }
#else
        for (; i + 8 <= columns; i += 8) {
            unsigned keyed = 0;
            for (int k = 0; k < 8; ++k) keyed |= unsigned(s[i + k] == keyIndex) << k;
            PutKeyed8(dst + i, Word8(s + i), keyed, lut);
        }
#endif
    }
    if constexpr (!Keyed) {
        // The next indices are read before this step's pixels are stored: a
        // read after the stores waits on them whenever its address looks
        // like theirs (rows of the frame and of the screen a multiple of
        // 4 KiB apart), which cost a quarter of a full-screen frame's drawing.
        if (i + 16 <= columns) {
            std::uint64_t a = Word8(s + i), b = Word8(s + i + 8);
            for (; i + 32 <= columns; i += 16) {
                const std::uint64_t c = Word8(s + i + 16), d = Word8(s + i + 24);
                Put8(dst + i, a, lut);
                Put8(dst + i + 8, b, lut);
                a = c, b = d;
            }
            Put8(dst + i, a, lut);
            Put8(dst + i + 8, b, lut);
            i += 16;
        }
        for (; i + 8 <= columns; i += 8) Put8(dst + i, Word8(s + i), lut);
        if (i + 4 <= columns) {
            const std::uint32_t p0 = lut[s[i]], p1 = lut[s[i + 1]], p2 = lut[s[i + 2]], p3 = lut[s[i + 3]];
            dst[i] = p0, dst[i + 1] = p1, dst[i + 2] = p2, dst[i + 3] = p3;
            i += 4;
        }
    }
    for (; i < columns; ++i) Put<Keyed>(dst + i, lut[s[i]]);
}

// Two pixels a byte, high nibble first; unkeyed, a byte's pair comes from pairs when given.
template <bool Keyed>
void Row4(const std::uint8_t* src, std::uint32_t* dst, std::int32_t x0, std::int32_t columns, const std::uint32_t* lut,
          const std::uint32_t (*pairs)[2], bool stream) {
    std::int32_t x = x0;
    const std::int32_t end = x0 + columns;
    const std::uint8_t* s = src + x / 2;
    if (x < end && (x & 1) != 0) {
        Put<Keyed>(dst++, lut[*s++ & 0x0F]);
        ++x;
    }
    if (!Keyed && pairs) {
#if defined(__SSE2__)
        if (stream && Aligned16(dst))
            for (; x + 4 <= end; x += 4, s += 2, dst += 4) {
                std::uint32_t four[4];
                std::memcpy(four, pairs[s[0]], sizeof pairs[0]);
                std::memcpy(four + 2, pairs[s[1]], sizeof pairs[0]);
                Stream4(dst, four);
            }
#endif
        (void)stream;
        for (; x + 2 <= end; x += 2, ++s, dst += 2) std::memcpy(dst, pairs[*s], sizeof pairs[0]);
    } else {
        for (; x + 2 <= end; x += 2, ++s, dst += 2) {
            const std::uint8_t b = *s;
            Put<Keyed>(dst, lut[b >> 4]);
            Put<Keyed>(dst + 1, lut[b & 0x0F]);
        }
    }
    if (x < end) Put<Keyed>(dst, lut[*s >> 4]);
}

// Eight pixels a byte, the highest bit first. Unkeyed, a nibble's four
// pixels come from quads; keyed, one of the two entries is skipped, and a
// byte wholly of it costs nothing.
template <bool Keyed>
void Row1(const std::uint8_t* src, std::uint32_t* dst, std::int32_t x0, std::int32_t columns, const std::uint32_t* lut,
          const std::uint32_t (*quads)[4], bool stream) {
    std::int32_t x = x0;
    const std::int32_t end = x0 + columns;
    auto single = [&](std::int32_t at) { Put<Keyed>(dst++, lut[(src[at >> 3] >> (7 - (at & 7))) & 1]); };
    for (; x < end && (x & 7) != 0; ++x) single(x);
    const std::uint8_t* s = src + (x >> 3);
    if constexpr (Keyed) {
        // The drawn value and its pixel; skippedByte holds only the other value.
        const std::uint32_t drawnBit = lut[1] != 0 ? 1u : 0u;
        const std::uint32_t pixel = lut[drawnBit];
        const std::uint8_t skippedByte = drawnBit != 0 ? 0x00 : 0xFF;
        for (; x + 8 <= end; x += 8, ++s, dst += 8) {
            const std::uint8_t b = *s;
            if (b == skippedByte) continue;
            for (int k = 0; k < 8; ++k)
                if (((b >> (7 - k)) & 1u) == drawnBit) dst[k] = pixel;
        }
    } else {
#if defined(__SSE2__)
        if (stream && Aligned16(dst))
            for (; x + 8 <= end; x += 8, ++s, dst += 8) {
                Stream4(dst, quads[*s >> 4]);
                Stream4(dst + 4, quads[*s & 0x0F]);
            }
#endif
        (void)stream;
        for (; x + 8 <= end; x += 8, ++s, dst += 8) {
            const std::uint8_t b = *s;
            std::memcpy(dst, quads[b >> 4], sizeof quads[0]);
            std::memcpy(dst + 4, quads[b & 0x0F], sizeof quads[0]);
        }
    }
    for (; x < end; ++x) single(x);
}

constexpr std::int64_t PairTableFromPixels = 4096;

// All ones for each set bit of a nibble, the highest bit first.
constexpr auto NibbleMasks = [] {
    std::array<std::array<std::uint32_t, 4>, 16> masks{};
    for (int n = 0; n < 16; ++n)
        for (int k = 0; k < 4; ++k) masks[std::size_t(n)][std::size_t(k)] = ((n >> (3 - k)) & 1) != 0 ? ~0u : 0u;
    return masks;
}();

template <int Bits, bool Keyed>
void RunUnscaled(TBitmap& target, const TBitmap& source, const Plan& plan, const std::uint32_t* lut, int keyIndex) {
    // Rows lie evenly spaced in both bitmaps: two row addresses give the step.
    const std::uint8_t* src = source.ScanLine(plan.SourceTop);
    std::uint32_t* dst = DeviceRow(target, plan.TargetTop) + plan.TargetLeft;
    std::ptrdiff_t srcStep = 0, dstStep = 0;
    if (plan.Rows > 1) {
        srcStep = source.ScanLine(plan.SourceTop + 1) - src;
        dstStep = (DeviceRow(target, plan.TargetTop + 1) + plan.TargetLeft) - dst;
    }
    std::uint32_t quads[16][4];
    if constexpr (Bits == 1 && !Keyed) {
        // Each entry from the two pixels and fixed masks, without a lookup per
        // pixel: a small frame pays for this table on every drawing.
        const std::uint32_t zero = lut[0], flip = lut[0] ^ lut[1];
        for (int n = 0; n < 16; ++n)
            for (int k = 0; k < 4; ++k) quads[n][k] = zero ^ (flip & NibbleMasks[std::size_t(n)][std::size_t(k)]);
    }
    // A table of whole bytes pays off only over enough pixels.
    std::uint32_t pairs[256][2];
    const bool pairTable = Bits == 4 && !Keyed && std::int64_t(plan.Columns) * plan.Rows >= PairTableFromPixels;
    if (pairTable)
        for (int b = 0; b < 256; ++b) {
            pairs[b][0] = lut[b >> 4];
            pairs[b][1] = lut[b & 0x0F];
        }
    const bool stream = !Keyed && std::int64_t(plan.Columns) * plan.Rows * 4 >= StreamFromBytes;
    for (std::int32_t j = 0; j < plan.Rows; ++j) {
        // Addressed from the first row, never stepped past the last.
        const std::uint8_t* s = src + j * srcStep;
        std::uint32_t* d = dst + j * dstStep;
        if constexpr (Bits == 8)
            Row8<Keyed>(s, d, plan.SourceLeft, plan.Columns, lut, keyIndex, stream);
        else if constexpr (Bits == 4)
            Row4<Keyed>(s, d, plan.SourceLeft, plan.Columns, lut, pairTable ? pairs : nullptr, stream);
        else
            Row1<Keyed>(s, d, plan.SourceLeft, plan.Columns, lut, quads, stream);
    }
    EndStores(stream);
}

// The 8-bit forms out of line, so that each row loop gets the registers to
// itself: inlined into StretchBlit, the keyed form beside the plain one
// pushed the row's source pointer to the stack, and its reload waited behind
// the stores to the screen (a 4 KiB-aliased address), 50 % slower on
// full-screen frames. The packed forms stay inline: a 32 x 32 1-bit frame
// measured the call.
template <bool Keyed>
[[gnu::noinline]] void RunUnscaled8(TBitmap& target, const TBitmap& source, const Plan& plan, const std::uint32_t* lut,
                                    int keyIndex) {
    RunUnscaled<8, Keyed>(target, source, plan, lut, keyIndex);
}

// keyIndex: the one keyed entry, or -1 when none or several are.
template <int Bits, class Reader>
void RunPaletted(TBitmap& target, const TBitmap& source, const Plan& plan, bool keyed, int keyIndex,
                 const std::uint32_t* lut, Reader read) {
    if (plan.Xs.empty() && plan.Ys.empty()) {
        if (Bits == 1 && keyed && lut[0] == 0 && lut[1] == 0) return; // every pixel skipped
        if constexpr (Bits == 8) {
            if (keyed)
                RunUnscaled8<true>(target, source, plan, lut, keyIndex);
            else
                RunUnscaled8<false>(target, source, plan, lut, keyIndex);
        } else if (keyed) {
            RunUnscaled<Bits, true>(target, source, plan, lut, keyIndex);
        } else {
            RunUnscaled<Bits, false>(target, source, plan, lut, keyIndex);
        }
        return;
    }
    if (keyed)
        Run<true>(target, source, plan, read);
    else
        Run<false>(target, source, plan, read);
}

} // namespace

void StretchBlit(TCanvas& canvas, const TRect& destRect, const TBitmap& src, const TRect& srcRect,
                 const TBlitOptions& options) {
    const std::int64_t dstW = destRect.Width(), dstH = destRect.Height();
    const std::int64_t srcW = srcRect.Width(), srcH = srcRect.Height();
    if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0 || src.GetEmpty()) return;
    const TRect clip = canvas.ClipRect();
    if (clip.Width() <= 0 || clip.Height() <= 0) return;

    TBitmap& target = DrawTarget(canvas);
    // Drawing a bitmap onto itself reads from a snapshot.
    const TBitmap* source = &src;
    std::optional<TBitmap> snapshot;
    if (source == &target) {
        snapshot.emplace().Assign(&target);
        source = &*snapshot;
    }

    const Box dest = ToTarget(destRect, canvas.Origin());
    Plan plan;
    if (!PlanAxis(dest.Left, dstW, clip.Left, clip.Right, srcRect.Left, srcW, source->Width(), plan.TargetLeft,
                  plan.Columns, plan.SourceLeft, plan.Xs) ||
        !PlanAxis(dest.Top, dstH, clip.Top, clip.Bottom, srcRect.Top, srcH, source->Height(), plan.TargetTop, plan.Rows,
                  plan.SourceTop, plan.Ys))
        return;

    const bool colorKey = options.Key == TBlitKey::Color && options.KeyColor != clNone;
    const std::uint32_t keyRGB = OpaquePixel(ColorToRGB(options.KeyColor)) & 0x00FFFFFFu;

    if (!source->IsPaletted()) {
        if (colorKey)
            Run<true>(target, *source, plan, DeviceColorKey{keyRGB});
        else if (options.Key == TBlitKey::Alpha)
            Run<true>(target, *source, plan, DeviceAlphaKey{});
        else
            Run<false>(target, *source, plan, DevicePlain{});
    } else {
        const std::vector<TRGBQuad>& table = source->ColorTable();
        // Only the entries the source's depth can name.
        std::array<std::uint32_t, 256> lut;
        const std::size_t entries = std::size_t(1) << source->BitsPerPixel();
        const std::size_t given = std::min(entries, table.size());
        DevicePixels(table.data(), given, lut.data());
        std::fill(lut.begin() + std::ptrdiff_t(given), lut.begin() + std::ptrdiff_t(entries), Opaque);
        const std::uint32_t keyedPixel = options.WriteKeyed ? options.KeyedPixel : 0;
        int keyedCount = 0, keyIndex = -1;
        if (colorKey) {
            const std::uint32_t key = Opaque | keyRGB;
            for (std::size_t i = 0; i < entries; ++i)
                if (lut[i] == key) {
                    lut[i] = keyedPixel;
                    ++keyedCount;
                    keyIndex = int(i);
                }
        }
        if (options.Key == TBlitKey::Index && options.KeyIndex >= 0 && std::size_t(options.KeyIndex) < entries) {
            lut[std::size_t(options.KeyIndex)] = keyedPixel;
            keyedCount = 1;
            keyIndex = options.KeyIndex;
        }
        const bool keyed = keyedCount > 0 && !options.WriteKeyed;
        if (keyedCount != 1) keyIndex = -1;
        switch (source->BitsPerPixel()) {
            case 1:
                RunPaletted<1>(target, *source, plan, keyed, keyIndex, lut.data(), Paletted1{lut.data()});
                break;
            case 4:
                RunPaletted<4>(target, *source, plan, keyed, keyIndex, lut.data(), Paletted4{lut.data()});
                break;
            default:
                RunPaletted<8>(target, *source, plan, keyed, keyIndex, lut.data(), Paletted8{lut.data()});
                break;
        }
    }
    target.SetModified(true);
}

void TransparentStretchBlt(TCanvas& canvas, int left, int top, int width, int height, const TRect& area,
                           TBitmap& picture, TColor key) {
    if (width < 1) width = picture.Width();
    if (height < 1) height = picture.Height();
    TRect source = area;
    if (source.Width() < 1) {
        source.Left = 0;
        source.Right = picture.Width();
    }
    if (source.Height() < 1) {
        source.Top = 0;
        source.Bottom = picture.Height();
    }
    TBlitOptions options;
    if (key != clNone) {
        options.Key = TBlitKey::Color;
        options.KeyColor = ColorToRGB(key);
    }
    const HPALETTE previous = canvas.SelectPalette(picture.GetPalette(), false);
    canvas.RealizePalette();
    StretchBlit(canvas, Rect(left, top, Saturate(std::int64_t(left) + width), Saturate(std::int64_t(top) + height)),
                picture, source, options);
    canvas.SelectPalette(previous, false);
}

} // namespace kelmora
