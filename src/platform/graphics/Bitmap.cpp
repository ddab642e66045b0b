// TBitmap: the paletted device-independent form and the 32-bit device form, and the moves between them.
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/Strings.h"

namespace kelmora {

namespace {

std::atomic<HPALETTE> NextPaletteId{1};

bool PalettedFormat(TPixelFormat f) {
    return f == TPixelFormat::pf1bit || f == TPixelFormat::pf4bit || f == TPixelFormat::pf8bit;
}

// pfDevice and pfCustom are the 32-bit device form; the others keep their name.
TPixelFormat StoredFormat(TPixelFormat f) {
    return f == TPixelFormat::pfDevice || f == TPixelFormat::pfCustom ? TPixelFormat::pf32bit : f;
}

int BitsOf(TPixelFormat f) {
    switch (f) {
        case TPixelFormat::pf1bit:
            return 1;
        case TPixelFormat::pf4bit:
            return 4;
        case TPixelFormat::pf8bit:
            return 8;
        default:
            return 32;
    }
}

TPixelFormat FormatOfBits(int bpp) {
    return bpp == 1 ? TPixelFormat::pf1bit : bpp == 4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit;
}

// Every row padded to a 4-byte boundary; for 32 bits this is Width * 4.
std::int64_t Stride64(std::int64_t width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic(strings::SInvalidBitmap); }
[[noreturn]] void OutOfResources() { throw EOutOfResources(strings::SOutOfResources); }

TPixelBuffer AllocatePixels(std::int64_t bytes) {
    if (bytes < 0 || bytes > MaxBitmapBytes) OutOfResources();
    try {
        return ZeroedPixels(std::size_t(bytes));
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
}

TPixelBuffer AllocateDevicePixels(std::int64_t width, std::int64_t height) {
    if (width * height > MaxBitmapBytes / 4) OutOfResources();
    TPixelBuffer pixels;
    try {
        pixels = UnsetPixels(std::size_t(width * height * 4));
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
    // Opaque black.
    const std::uint32_t black = 0xFF000000u;
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) std::memcpy(pixels.data() + i, &black, 4);
    return pixels;
}

TRGBQuad Quad(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }
TColor QuadColor(const TRGBQuad& q) { return RGB(q.Red, q.Green, q.Blue); }

// The table a paletted bitmap gets when it has none of its own: black and
// white; the 16 VGA colours; for 8 bits those, a 6x6x6 cube and 24 greys.
std::vector<TRGBQuad> StandardTable(int bpp) {
    if (bpp == 1) return {Quad(0, 0, 0), Quad(0xFF, 0xFF, 0xFF)};
    static const std::uint8_t vga[16][3] = {
        {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
        {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
        {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
        {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};
    std::vector<TRGBQuad> table;
    for (const auto& c : vga) table.push_back(Quad(c[0], c[1], c[2]));
    if (bpp == 4) return table;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back(Quad(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)));
    for (int i = 0; i < 24; ++i) {
        const auto v = std::uint8_t(8 + i * 10);
        table.push_back(Quad(v, v, v));
    }
    return table;
}

// The quad's blue, green and red bytes of a word read from memory.
constexpr std::uint32_t QuadColorMask = std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

std::vector<TRGBQuad> FitTable(std::vector<TRGBQuad> colors, int bpp) {
    colors.resize(std::size_t(1) << bpp);
    // As words, so the loop runs in vector steps: a frame's table is made per decode.
    for (auto& q : colors) {
        std::uint32_t word;
        std::memcpy(&word, static_cast<const void*>(&q), sizeof word);
        word &= QuadColorMask;
        std::memcpy(static_cast<void*>(&q), &word, sizeof word);
    }
    return colors;
}

int NearestIndex(const std::vector<TRGBQuad>& table, TColor rgb) {
    const int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
    int best = 0;
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const int dr = table[i].Red - r, dg = table[i].Green - g, db = table[i].Blue - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
            if (d == 0) break;
        }
    }
    return best;
}

// Remembers recent colour -> index answers so a conversion does not search
// the table for every pixel.
class NearestCache {
public:
    explicit NearestCache(const std::vector<TRGBQuad>& table) : FTable(table) { FKeys.fill(0xFFFFFFFFu); }
    int Get(TColor rgb) {
        const std::size_t slot = (rgb * 2654435761u) >> 20;
        if (FKeys[slot] != rgb) {
            FKeys[slot] = rgb;
            FValues[slot] = std::uint8_t(NearestIndex(FTable, rgb));
        }
        return FValues[slot];
    }

private:
    const std::vector<TRGBQuad>& FTable;
    std::array<std::uint32_t, 4096> FKeys;
    std::array<std::uint8_t, 4096> FValues{};
};

inline int ReadIndex(const std::uint8_t* row, int x, int bpp) {
    switch (bpp) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
        default:
            return row[x];
    }
}

inline void WriteIndex(std::uint8_t* row, int x, int bpp, int index) {
    switch (bpp) {
        case 1: {
            const auto bit = std::uint8_t(0x80 >> (x & 7));
            row[x >> 3] = std::uint8_t(index & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
            break;
        }
        case 4: {
            const int shift = (x & 1) ? 0 : 4;
            row[x >> 1] = std::uint8_t((row[x >> 1] & ~(0x0F << shift)) | ((index & 0x0F) << shift));
            break;
        }
        default:
            row[x] = std::uint8_t(index);
    }
}

// A 15- or 16-bit pixel keeps 5 (green of 16 bits: 6) bits of each channel,
// widened back so that full scale stays full scale.
std::uint32_t QuantizePixel(std::uint32_t px, TPixelFormat f) {
    const auto keep = [](std::uint32_t v, int bits) {
        v >>= 8 - bits;
        return (v << (8 - bits)) | (v >> (2 * bits - 8));
    };
    const int gBits = f == TPixelFormat::pf16bit ? 6 : 5;
    return (px & 0xFF000000u) | (keep((px >> 16) & 0xFF, 5) << 16) | (keep((px >> 8) & 0xFF, gBits) << 8) |
           keep(px & 0xFF, 5);
}

bool Reduced(TPixelFormat f) { return f == TPixelFormat::pf15bit || f == TPixelFormat::pf16bit; }

} // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format) { Allocate(Width, Height, Format); }

TBitmap::~TBitmap() = default;

std::unique_ptr<TBitmap> TBitmap::ForOverwrite(int Width, int Height) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (std::int64_t(Width) * Height > MaxBitmapBytes / 4) OutOfResources();
    auto bitmap = std::make_unique<TBitmap>();
    try {
        bitmap->FPixels = UnsetPixels(std::size_t(Width) * std::size_t(Height) * 4);
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
    bitmap->FWidth = Width;
    bitmap->FHeight = Height;
    bitmap->FFormat = TPixelFormat::pf32bit;
    bitmap->FRowStride = Width * 4;
    return bitmap;
}

int TBitmap::DIBRowStride(std::int64_t Width, int BitsPerPixel) { return int(Stride64(Width, BitsPerPixel)); }

int TBitmap::BitsPerPixel() const { return BitsOf(FFormat); }

void TBitmap::Allocate(int Width, int Height, TPixelFormat Format) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    Format = StoredFormat(Format);
    const int bpp = BitsOf(Format);
    TPixelBuffer pixels =
        bpp == 32 ? AllocateDevicePixels(Width, Height) : AllocatePixels(Stride64(Width, bpp) * Height);
    if (bpp != 32) FColors = FColors.empty() ? StandardTable(bpp) : FitTable(std::move(FColors), bpp);
    FWidth = Width;
    FHeight = Height;
    FFormat = Format;
    FRowStride = int(Stride64(Width, bpp));
    FPixels = std::move(pixels);
    ++FPixelWrites;
}

void TBitmap::MakeEmpty() {
    FWidth = FHeight = 0;
    FRowStride = 0;
    FPixels.clear();
    FPixels.shrink_to_fit();
    ++FPixelWrites;
}

bool TBitmap::GetEmpty() const { return FWidth == 0 || FHeight == 0; }

void TBitmap::SetWidth(int Value) { SetSize(Value, FHeight); }
void TBitmap::SetHeight(int Value) { SetSize(FWidth, Value); }

void TBitmap::SetSize(int Width, int Height) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    if (Width == FWidth && Height == FHeight) return;
    const int bpp = BitsPerPixel();
    const int stride = int(Stride64(Width, bpp));
    TPixelBuffer pixels =
        bpp == 32 ? AllocateDevicePixels(Width, Height) : AllocatePixels(std::int64_t(stride) * Height);
    const int w = std::min(Width, FWidth), h = w > 0 ? std::min(Height, FHeight) : 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = ScanLine(y);
        std::uint8_t* to = pixels.data() + std::size_t(bpp == 32 ? y : Height - 1 - y) * std::size_t(stride);
        if (bpp >= 8)
            std::memcpy(to, from, std::size_t(w) * std::size_t(bpp / 8));
        else
            for (int x = 0; x < w; ++x) WriteIndex(to, x, bpp, ReadIndex(from, x, bpp));
    }
    FWidth = Width;
    FHeight = Height;
    FRowStride = stride;
    FPixels = std::move(pixels);
    ++FPixelWrites;
    Changed(this);
}

HPALETTE TBitmap::GetPalette() {
    if (FColors.empty()) return 0;
    if (FPaletteId == 0) FPaletteId = NextPaletteId++;
    return FPaletteId;
}

void TBitmap::SetColorTable(std::vector<TRGBQuad> Colors) {
    if (PalettedFormat(FFormat))
        Colors = FitTable(std::move(Colors), BitsPerPixel());
    else if (Colors.size() > 256)
        Colors.resize(256);
    FColors = std::move(Colors);
    Changed(this);
}

std::uint8_t* TBitmap::ScanLine(int Row) {
    ++FPixelWrites;
    return const_cast<std::uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(Row));
}

const std::uint8_t* TBitmap::ScanLine(int Row) const {
    if (Row < 0 || Row >= FHeight || FWidth == 0) throw EInvalidGraphicOperation(strings::SScanLineRange);
    const int stored = PalettedFormat(FFormat) ? FHeight - 1 - Row : Row;
    return FPixels.data() + std::size_t(stored) * std::size_t(FRowStride);
}

void TBitmap::CheckPixel(int X, int Y) const {
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        throw EInvalidGraphicOperation(Format(strings::SPixelRange, X, Y));
}

TColor TBitmap::GetPixelColor(int X, int Y) const {
    CheckPixel(X, Y);
    if (!PalettedFormat(FFormat)) return PixelToColor(reinterpret_cast<const std::uint32_t*>(ScanLine(Y))[X]);
    const auto index = std::size_t(ReadIndex(ScanLine(Y), X, BitsPerPixel()));
    return index < FColors.size() ? QuadColor(FColors[index]) : clBlack;
}

int TBitmap::GetPixelIndex(int X, int Y) const {
    CheckPixel(X, Y);
    if (!PalettedFormat(FFormat)) return -1;
    return ReadIndex(ScanLine(Y), X, BitsPerPixel());
}

void TBitmap::SetPixelColor(int X, int Y, TColor Color) {
    CheckPixel(X, Y);
    if (!PalettedFormat(FFormat)) {
        auto* row = reinterpret_cast<std::uint32_t*>(ScanLine(Y));
        row[X] = Color == clNone ? 0u : OpaquePixel(ColorToRGB(Color));
        if (Reduced(FFormat)) row[X] = QuantizePixel(row[X], FFormat);
    } else {
        WriteIndex(ScanLine(Y), X, BitsPerPixel(), NearestIndex(FColors, ColorToRGB(Color)));
    }
}

TColor TBitmap::GetTransparentColor() const {
    if (FTransparentMode == TTransparentMode::tmFixed) return FTransparentColor;
    if (GetEmpty()) return clNone;
    return GetPixelColor(0, FHeight - 1);
}

void TBitmap::SetTransparentColor(TColor Color) {
    if (Color == FTransparentColor && FTransparentMode == TTransparentMode::tmFixed) return;
    FTransparentColor = Color;
    FTransparentMode = TTransparentMode::tmFixed;
    Changed(this);
}

TCanvas& TBitmap::Canvas() {
    ++FPixelWrites;
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}

void TBitmap::AdoptDIB(int Width, int Height, int BitsPerPixel, std::vector<TRGBQuad> Colors,
                       const std::vector<std::uint8_t>& Pixels) {
    TPixelBuffer pixels;
    try {
        pixels.assign(Pixels.begin(), Pixels.end());
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
    AdoptDIB(Width, Height, BitsPerPixel, std::move(Colors), std::move(pixels));
}

void TBitmap::AdoptDIB(int Width, int Height, int BitsPerPixel, std::vector<TRGBQuad> Colors, TPixelBuffer Pixels) {
    if ((BitsPerPixel != 1 && BitsPerPixel != 4 && BitsPerPixel != 8) || Width < 0 || Height < 0) InvalidBitmap();
    const std::int64_t stride = Stride64(Width, BitsPerPixel);
    if (stride * Height > MaxBitmapBytes) OutOfResources();
    if (std::int64_t(Pixels.size()) != stride * Height) InvalidBitmap();
    FColors = FitTable(std::move(Colors), BitsPerPixel);
    FWidth = Width;
    FHeight = Height;
    FFormat = FormatOfBits(BitsPerPixel);
    FRowStride = int(stride);
    FPixels = std::move(Pixels);
    ++FPixelWrites;
    Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat Format) {
    Format = StoredFormat(Format);
    if (Format == FFormat) return;
    const int from = BitsPerPixel(), to = BitsOf(Format);
    if (from == 32 && to == 32) {
        // Between device forms only the channel precision changes.
        if (Reduced(Format))
            for (std::size_t i = 0; i + 4 <= FPixels.size(); i += 4) {
                std::uint32_t px;
                std::memcpy(&px, &FPixels[i], 4);
                px = QuantizePixel(px, Format);
                std::memcpy(&FPixels[i], &px, 4);
            }
        FFormat = Format;
        Changed(this);
        return;
    }
    // Rows of a zero-width bitmap hold no pixels to convert.
    const int rows = FWidth > 0 ? FHeight : 0;
    if (to == 32) {
        TPixelBuffer pixels = AllocateDevicePixels(FWidth, FHeight);
        std::array<std::uint32_t, 256> lut;
        for (std::size_t i = 0; i < lut.size(); ++i)
            lut[i] = OpaquePixel(i < FColors.size() ? QuadColor(FColors[i]) : clBlack);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = ScanLine(y);
            auto* dst = reinterpret_cast<std::uint32_t*>(pixels.data() + std::size_t(y) * std::size_t(FWidth) * 4);
            for (int x = 0; x < FWidth; ++x) dst[x] = lut[std::size_t(ReadIndex(src, x, from))];
            if (Reduced(Format))
                for (int x = 0; x < FWidth; ++x) dst[x] = QuantizePixel(dst[x], Format);
        }
        FPixels = std::move(pixels);
        ++FPixelWrites;
    } else {
        std::vector<TRGBQuad> table = FColors.empty() ? StandardTable(to) : FitTable(FColors, to);
        const std::int64_t stride = Stride64(FWidth, to);
        TPixelBuffer pixels = AllocatePixels(stride * FHeight);
        NearestCache nearest(table);
        std::array<std::uint8_t, 256> remap{};
        if (from != 32)
            for (std::size_t i = 0; i < remap.size(); ++i)
                remap[i] = std::uint8_t(nearest.Get(i < FColors.size() ? QuadColor(FColors[i]) : clBlack));
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = ScanLine(y);
            std::uint8_t* dst = pixels.data() + std::size_t(FHeight - 1 - y) * std::size_t(stride);
            for (int x = 0; x < FWidth; ++x) {
                const int index = from == 32 ? nearest.Get(PixelToColor(reinterpret_cast<const std::uint32_t*>(src)[x]))
                                             : remap[std::size_t(ReadIndex(src, x, from))];
                WriteIndex(dst, x, to, index);
            }
        }
        FColors = std::move(table);
        FPixels = std::move(pixels);
        ++FPixelWrites;
    }
    FFormat = Format;
    FRowStride = int(Stride64(FWidth, to));
    Changed(this);
}

void TBitmap::Assign(TPersistent* Source) {
    if (Source == this) return;
    if (Source == nullptr) {
        MakeEmpty();
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<TBitmap*>(Source)) {
        TPixelBuffer pixels;
        try {
            pixels = other->FPixels;
        } catch (const std::bad_alloc&) {
            OutOfResources();
        }
        FPixels = std::move(pixels);
        ++FPixelWrites;
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        FFormat = other->FFormat;
        FRowStride = other->FRowStride;
        FColors = other->FColors;
        FTransparentColor = other->FTransparentColor;
        FTransparentMode = other->FTransparentMode;
        FTransparent = other->FTransparent;
        Changed(this);
        return;
    }
    TGraphic::Assign(Source);
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& Rect) {
    if (GetEmpty()) return;
    TBlitOptions options;
    if (GetTransparent()) {
        const TColor key = GetTransparentColor();
        if (key != clNone) {
            options.Key = TBlitKey::Color;
            options.KeyColor = ColorToRGB(key);
        }
    }
    StretchBlit(Canvas, Rect, *this, kelmora::Rect(0, 0, FWidth, FHeight), options);
}

void TBitmap::LoadFromStream(TStream& Stream) {
    if (Stream.GetSize() - Stream.GetPosition() <= 0) {
        MakeEmpty();
        Changed(this);
        return;
    }
    bmp::TDIB dib = bmp::ReadFile(Stream);
    // The whole image is in: commit.
    const bool paletted = dib.BitCount <= 8;
    FWidth = dib.Width;
    FHeight = dib.Height;
    FFormat = paletted             ? FormatOfBits(dib.BitCount)
              : dib.BitCount == 16 ? (dib.Is565 ? TPixelFormat::pf16bit : TPixelFormat::pf15bit)
              : dib.BitCount == 24 ? TPixelFormat::pf24bit
                                   : TPixelFormat::pf32bit;
    FRowStride = int(Stride64(dib.Width, BitsOf(FFormat)));
    FPixels = std::move(dib.Pixels);
    ++FPixelWrites;
    FColors = std::move(dib.Colors);
    Changed(this);
}

int TBitmap::FileBitCount() const {
    switch (FFormat) {
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit:
            return 16;
        case TPixelFormat::pf24bit:
            return 24;
        default:
            return BitsPerPixel();
    }
}

void TBitmap::SaveToStream(TStream& Stream) {
    if (GetEmpty()) return;
    bmp::TLayout layout;
    layout.Width = FWidth;
    layout.Height = FHeight;
    layout.BitCount = FileBitCount();
    layout.Is565 = FFormat == TPixelFormat::pf16bit;
    std::vector<std::uint8_t> head;
    bmp::AppendHeaders(head, layout, true);
    for (std::int64_t i = 0; i < layout.TableEntries(); ++i) {
        const TRGBQuad q = std::size_t(i) < FColors.size() ? FColors[std::size_t(i)] : TRGBQuad{};
        head.insert(head.end(), {q.Blue, q.Green, q.Red, 0});
    }
    Stream.WriteBuffer(head.data(), head.size());
    if (PalettedFormat(FFormat)) {
        Stream.WriteBuffer(FPixels.data(), FPixels.size());
        return;
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.Stride()), 0);
    for (int y = FHeight - 1; y >= 0; --y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(ScanLine(y));
        std::uint8_t* out = line.data();
        for (int x = 0; x < FWidth; ++x) {
            const std::uint32_t px = src[x];
            const std::uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            switch (layout.BitCount) {
                case 16: {
                    const std::uint32_t v = layout.Is565 ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                                                         : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                    bmp::PutLE16(out, std::uint16_t(v));
                    out += 2;
                    break;
                }
                case 24:
                    out[0] = std::uint8_t(b), out[1] = std::uint8_t(g), out[2] = std::uint8_t(r);
                    out += 3;
                    break;
                default:
                    out[0] = std::uint8_t(b), out[1] = std::uint8_t(g), out[2] = std::uint8_t(r), out[3] = 0;
                    out += 4;
            }
        }
        Stream.WriteBuffer(line.data(), line.size());
    }
}

} // namespace kelmora
