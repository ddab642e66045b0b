#pragma once
// Where the LZW decoder's pixels go: the writer that walks a bottom-up
// paletted pixel area in the frame's row order (interlaced or not), and the
// packers that put 8, 4 or 1 bit pixels into its rows a word at a time.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gif/LZW.h"
#include "gif/LZWInternal.h"

namespace kelmora::lzw {

inline void StoreLittleEndian(std::uint8_t* dest, std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(dest, &value, 8);
    } else {
        for (int i = 0; i < 8; ++i) dest[i] = std::uint8_t(value >> (8 * i));
    }
}

inline std::uint64_t LoadLittleEndian(const std::uint8_t* src) {
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, src, 8);
    } else {
        for (int i = 0; i < 8; ++i) v |= std::uint64_t(src[i]) << (8 * i);
    }
    return v;
}

// Eight 4-bit pixels (one per byte of pixels, first in the low byte) as four
// bytes, high nibble first, the first byte in the low bits.
inline std::uint32_t PackNibbles(std::uint64_t pixels) {
    std::uint64_t packed = ((pixels & 0x00FF00FF00FF00FFull) << 4) | ((pixels >> 8) & 0x00FF00FF00FF00FFull);
    packed = (packed | packed >> 8) & 0x0000FFFF0000FFFFull;
    packed = (packed | packed >> 16) & 0xFFFFFFFFull;
    return std::uint32_t(packed);
}

// Eight pixels of 0 or 1 (one per byte, first in the low byte) gathered into
// a byte, first pixel in bit 7.
inline std::uint8_t PackBits(std::uint64_t pixels) { return std::uint8_t((pixels * 0x8040201008040201ull) >> 56); }

// Eight 4-bit pixels ORed into four bytes, high nibble first.
inline void OrNibbles(std::uint8_t* dest, std::uint64_t pixels) {
    const std::uint32_t packed = PackNibbles(pixels);
    for (int i = 0; i < 4; ++i) dest[i] = std::uint8_t(dest[i] | (packed >> (8 * i)));
}

// Eight pixels of 0 or 1 ORed into two bytes from bit shift on.
inline void OrBits(std::uint8_t* dest, std::uint64_t pixels, std::uint32_t shift) {
    const std::uint32_t bits = std::uint32_t(PackBits(pixels)) << 8 >> shift;
    dest[0] = std::uint8_t(dest[0] | (bits >> 8));
    dest[1] = std::uint8_t(dest[1] | bits);
}

// count bytes from an earlier, non-overlapping part of the pixel area (or
// from the window into a row). Up to 32 bytes without a library call, whose
// set-up costs more than copying narrow frames' rows.
inline void CopyString(std::uint8_t* dest, const std::uint8_t* src, std::uint32_t count) {
    if (count > 16 && count <= 32) {
        std::uint8_t a[16], b[16];
        std::memcpy(a, src, 16);
        std::memcpy(b, src + count - 16, 16);
        std::memcpy(dest, a, 16);
        std::memcpy(dest + count - 16, b, 16);
    } else if (count >= 8 && count <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + count - 8, 8);
        std::memcpy(dest, &a, 8);
        std::memcpy(dest + count - 8, &b, 8);
    } else if (count >= 4 && count < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + count - 4, 4);
        std::memcpy(dest, &a, 4);
        std::memcpy(dest + count - 4, &b, 4);
    } else if (count < 4) {
        for (std::uint32_t i = 0; i < count; ++i) dest[i] = src[i];
    } else {
        std::memcpy(dest, src, count);
    }
}

// A row of 8-bit pixels (each below 2^Bits) into a row of Bits bits, first
// pixel in the high bits; dest is zero-filled.
template <int Bits>
void PackRow(const std::uint8_t* from, std::uint8_t* dest, std::int32_t width) {
    std::int32_t x = 0;
    std::uint8_t* d = dest;
    if constexpr (Bits == 4) {
#if defined(__SSE2__)
        // 32 pixels a step: each pair of bytes becomes one (first pixel high).
        const __m128i low = _mm_set1_epi16(0x00F0);
        for (; x + 32 <= width; x += 32, d += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x + 16));
            const __m128i pa = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(a, 4), low), _mm_srli_epi16(a, 8));
            const __m128i pb = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(b, 4), low), _mm_srli_epi16(b, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(pa, pb));
        }
#endif
        for (; x + 8 <= width; x += 8, d += 4) {
            const std::uint32_t word = PackNibbles(LoadLittleEndian(from + x));
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(d, &word, 4);
            } else {
                for (int i = 0; i < 4; ++i) d[i] = std::uint8_t(word >> (8 * i));
            }
        }
        for (; x < width; ++x) dest[x >> 1] |= std::uint8_t(from[x] << ((x & 1) ? 0 : 4));
    } else {
#if defined(__SSE2__)
        // 16 pixels a step: the bytes of each group of 8 swapped end for end
        // and each pixel moved to its byte's top bit, so that the byte mask
        // has the group's first pixel in bit 7.
        for (; x + 16 <= width; x += 16, d += 2) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
            v = _mm_or_si128(_mm_slli_epi16(v, 15), _mm_slli_epi16(_mm_srli_epi16(v, 8), 7));
            const auto bits = std::uint32_t(_mm_movemask_epi8(v));
            d[0] = std::uint8_t(bits);
            d[1] = std::uint8_t(bits >> 8);
        }
#endif
        for (; x + 8 <= width; x += 8) *d++ = PackBits(LoadLittleEndian(from + x));
        for (; x < width; ++x) dest[x >> 3] |= std::uint8_t(from[x] << (7 - (x & 7)));
    }
}

struct TGIFPixelWriter {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Column = 0;
    std::int32_t Row = 0;      // image rows from the top
    std::int32_t RowsDone = 0; // rows finished, in stream order
    std::int32_t BitsPerPixel = 8;
    std::uint32_t Pass = 0;
    bool Interlaced = false;
    std::int64_t RowStride = 0;
    std::uint8_t* Pixels = nullptr;
    std::uint8_t* RowStart = nullptr;
    bool ValuesFit = false; // every pixel value fits BitsPerPixel: packed rows may be filled in bulk

    // Rows holding a pixel of the stream, in stream order; the rest stay zero.
    std::int32_t RowsTouched() const { return std::min(Height, RowsDone + (Column > 0 ? 1 : 0)); }

    void SetRowStart() {
        // A width of 0 has no pixel storage at all.
        if (Row >= Height || Width <= 0)
            RowStart = nullptr;
        else
            RowStart = Pixels + (std::int64_t(Height) - 1 - Row) * RowStride;
    }

    void NextRow() {
        ++RowsDone;
        Column = 0;
        Row = Interlaced ? NextInterlacedRow(Row, Height, Pass) : Row + 1;
        SetRowStart();
    }

    void StorePixel(std::uint8_t value) {
        if (Row >= Height) return;
        if (Width > 0) {
            switch (BitsPerPixel) {
                case 1: {
                    std::uint8_t& b = RowStart[Column >> 3];
                    const std::uint8_t bits = std::uint8_t(value << (7 - (Column & 7)));
                    b = (Column & 7) == 0 ? bits : std::uint8_t(b | bits);
                    break;
                }
                case 4: {
                    std::uint8_t& b = RowStart[Column >> 1];
                    b = (Column & 1) == 0 ? std::uint8_t(value << 4) : std::uint8_t(b | value);
                    break;
                }
                default:
                    RowStart[Column] = value;
                    break;
            }
        }
        if (++Column >= Width) NextRow();
    }

    // count pixels in stream order, one row segment at a time. 1 and 4 bits
    // per pixel give the same bytes as StorePixel pixel by pixel (the first
    // pixel of a byte sets it): a byte at a time in a register up to a whole
    // byte, then, where the values fit, whole words into the row's zeros.
    void StorePixels(const std::uint8_t* values, std::int32_t count) {
        if (Width <= 0) {
            for (std::int32_t i = 0; i < count && Row < Height; ++i) StorePixel(values[i]);
            return;
        }
        if (BitsPerPixel == 8) {
            StoreRows8(values, count);
            return;
        }
        while (count > 0 && Row < Height) {
            const std::int32_t take = count < Width - Column ? count : Width - Column;
            switch (BitsPerPixel) {
                case 1:
                    PackSpan<1>(values, take);
                    break;
                case 4:
                    PackSpan<4>(values, take);
                    break;
                default:
                    std::memcpy(RowStart + Column, values, std::size_t(take));
                    break;
            }
            values += take;
            count -= take;
            Column += take;
            if (Column >= Width) NextRow();
        }
    }

    // 8-bit rows: the row being written finished, then the whole rows of
    // each interlace pass (or of the frame) with the row pointer stepped,
    // then the start of the next.
    void StoreRows8(const std::uint8_t* values, std::int32_t count) {
        if (Row >= Height || count <= 0) return;
        if (Column > 0 || count < Width) {
            const std::int32_t take = count < Width - Column ? count : Width - Column;
            CopyString(RowStart + Column, values, std::uint32_t(take));
            values += take;
            count -= take;
            Column += take;
            if (Column < Width) return;
            NextRow();
        }
        while (count >= Width && Row < Height) {
            const std::int32_t step = Interlaced ? InterlacedRowStep(Pass) : 1;
            const std::int32_t rows = std::min(count / Width, (Height - 1 - Row) / step + 1);
            const std::int64_t stride = step * RowStride;
            for (std::int32_t i = 0; i < rows; ++i)
                CopyString(RowStart - i * stride, values + std::int64_t(i) * Width, std::uint32_t(Width));
            values += std::int64_t(rows) * Width;
            count -= rows * Width;
            // The pass's last row written: NextRow takes the next pass.
            RowsDone += rows - 1;
            Row += (rows - 1) * step;
            NextRow();
        }
        if (count > 0 && Row < Height) {
            CopyString(RowStart, values, std::uint32_t(count));
            Column = count;
        }
    }

    template <int Bits>
    void PackSpan(const std::uint8_t* values, std::int32_t count) {
        constexpr std::int32_t PerByte = 8 / Bits;
        if (!ValuesFit) {
            PackSegment<Bits>(values, count);
            return;
        }
        const std::int32_t lead = std::min(count, (PerByte - Column % PerByte) % PerByte);
        if (lead > 0) PackSegment<Bits>(values, lead);
        if (count > lead) PackRow<Bits>(values + lead, RowStart + (Column + lead) / PerByte, count - lead);
    }

    template <int Bits>
    void PackSegment(const std::uint8_t* values, std::int32_t count) {
        constexpr std::int32_t PerByte = 8 / Bits;
        std::uint8_t* p = RowStart + Column / PerByte;
        std::int32_t slot = Column % PerByte;
        std::uint8_t acc = slot == 0 ? 0 : *p;
        for (std::int32_t i = 0; i < count; ++i) {
            acc = std::uint8_t(acc | std::uint8_t(values[i] << (8 - Bits * (slot + 1))));
            if (++slot == PerByte) {
                *p++ = acc;
                acc = 0;
                slot = 0;
            }
        }
        if (slot != 0) *p = acc;
    }
};

} // namespace kelmora::lzw
