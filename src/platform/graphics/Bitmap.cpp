// TBitmap: the paletted device-independent form and the 32-bit device form, and the moves between them.
#include "Bitmap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>

#include "Strings.h"

namespace kelmora {

namespace {

std::atomic<HPALETTE> NextPaletteId{1};

bool IsPaletted(TPixelFormat f) {
    return f == TPixelFormat::pf1bit || f == TPixelFormat::pf4bit || f == TPixelFormat::pf8bit;
}

TPixelFormat StoredFormat(TPixelFormat f) { return IsPaletted(f) ? f : TPixelFormat::pf32bit; }

int BitsOf(TPixelFormat f) {
    switch (f) {
        case TPixelFormat::pf1bit: return 1;
        case TPixelFormat::pf4bit: return 4;
        case TPixelFormat::pf8bit: return 8;
        default: return 32;
    }
}

TPixelFormat FormatOfBits(int bpp) {
    return bpp == 1 ? TPixelFormat::pf1bit : bpp == 4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit;
}

// Every row padded to a 4-byte boundary; for 32 bits this is Width * 4.
std::int64_t Stride64(std::int64_t width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic(strings::SInvalidBitmap); }
[[noreturn]] void OutOfResources() { throw EOutOfResources(strings::SOutOfResources); }

std::vector<std::uint8_t> AllocatePixels(std::int64_t bytes, std::uint8_t fill = 0) {
    if (bytes < 0 || bytes > MaxBitmapBytes) OutOfResources();
    try {
        return std::vector<std::uint8_t>(std::size_t(bytes), fill);
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
}

std::vector<std::uint8_t> AllocateDevicePixels(std::int64_t width, std::int64_t height) {
    if (width * height > MaxBitmapBytes / 4) OutOfResources();
    std::vector<std::uint8_t> pixels = AllocatePixels(width * height * 4);
    // Opaque black.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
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
            for (int b = 0; b < 6; ++b) table.push_back(Quad(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)));
    for (int i = 0; i < 24; ++i) {
        const auto v = std::uint8_t(8 + i * 10);
        table.push_back(Quad(v, v, v));
    }
    return table;
}

std::vector<TRGBQuad> FitTable(std::vector<TRGBQuad> colors, int bpp) {
    colors.resize(std::size_t(1) << bpp);
    for (auto& q : colors) q.Reserved = 0;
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
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
        default: return row[x];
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
        default: row[x] = std::uint8_t(index);
    }
}

std::uint32_t LE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t LE16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
void PutLE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
void PutLE16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

constexpr std::int64_t FileHeaderSize = 14;
constexpr std::int64_t InfoHeaderSize = 40;

} // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format) { Allocate(Width, Height, Format); }

TBitmap::~TBitmap() = default;

int TBitmap::DIBRowStride(std::int64_t Width, int BitsPerPixel) { return int(Stride64(Width, BitsPerPixel)); }

int TBitmap::BitsPerPixel() const { return BitsOf(FFormat); }

void TBitmap::Allocate(int Width, int Height, TPixelFormat Format) {
    Width = std::max(Width, 0);
    Height = std::max(Height, 0);
    Format = StoredFormat(Format);
    const int bpp = BitsOf(Format);
    std::vector<std::uint8_t> pixels = bpp == 32 ? AllocateDevicePixels(Width, Height)
                                                 : AllocatePixels(Stride64(Width, bpp) * Height);
    if (bpp != 32) FColors = FColors.empty() ? StandardTable(bpp) : FitTable(std::move(FColors), bpp);
    FWidth = Width;
    FHeight = Height;
    FFormat = Format;
    FRowStride = int(Stride64(Width, bpp));
    FPixels = std::move(pixels);
}

void TBitmap::MakeEmpty() {
    FWidth = FHeight = 0;
    FRowStride = 0;
    FPixels.clear();
    FPixels.shrink_to_fit();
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
    std::vector<std::uint8_t> pixels =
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
    Changed(this);
}

HPALETTE TBitmap::GetPalette() {
    if (FColors.empty()) return 0;
    if (FPaletteId == 0) FPaletteId = NextPaletteId++;
    return FPaletteId;
}

void TBitmap::SetColorTable(std::vector<TRGBQuad> Colors) {
    if (IsPaletted(FFormat))
        Colors = FitTable(std::move(Colors), BitsPerPixel());
    else if (Colors.size() > 256)
        Colors.resize(256);
    FColors = std::move(Colors);
    Changed(this);
}

std::uint8_t* TBitmap::ScanLine(int Row) {
    return const_cast<std::uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(Row));
}

const std::uint8_t* TBitmap::ScanLine(int Row) const {
    if (Row < 0 || Row >= FHeight || FWidth == 0) throw EInvalidGraphicOperation(strings::SScanLineRange);
    const int stored = FFormat == TPixelFormat::pf32bit ? Row : FHeight - 1 - Row;
    return FPixels.data() + std::size_t(stored) * std::size_t(FRowStride);
}

void TBitmap::CheckPixel(int X, int Y) const {
    if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight)
        throw EInvalidGraphicOperation(Format(strings::SPixelRange, X, Y));
}

TColor TBitmap::GetPixelColor(int X, int Y) const {
    CheckPixel(X, Y);
    if (FFormat == TPixelFormat::pf32bit) return PixelToColor(reinterpret_cast<const std::uint32_t*>(ScanLine(Y))[X]);
    const auto index = std::size_t(ReadIndex(ScanLine(Y), X, BitsPerPixel()));
    return index < FColors.size() ? QuadColor(FColors[index]) : clBlack;
}

int TBitmap::GetPixelIndex(int X, int Y) const {
    CheckPixel(X, Y);
    if (FFormat == TPixelFormat::pf32bit) return -1;
    return ReadIndex(ScanLine(Y), X, BitsPerPixel());
}

void TBitmap::SetPixelColor(int X, int Y, TColor Color) {
    CheckPixel(X, Y);
    if (FFormat == TPixelFormat::pf32bit) {
        auto* row = reinterpret_cast<std::uint32_t*>(ScanLine(Y));
        row[X] = Color == clNone ? 0u : OpaquePixel(ColorToRGB(Color));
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
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}

void TBitmap::AdoptDIB(int Width, int Height, int BitsPerPixel, std::vector<TRGBQuad> Colors,
                       std::vector<std::uint8_t> Pixels) {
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
    Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat Format) {
    Format = StoredFormat(Format);
    if (Format == FFormat) return;
    const int from = BitsPerPixel(), to = BitsOf(Format);
    // Rows of a zero-width bitmap hold no pixels to convert.
    const int rows = FWidth > 0 ? FHeight : 0;
    if (to == 32) {
        std::vector<std::uint8_t> pixels = AllocateDevicePixels(FWidth, FHeight);
        std::array<std::uint32_t, 256> lut;
        for (std::size_t i = 0; i < lut.size(); ++i)
            lut[i] = OpaquePixel(i < FColors.size() ? QuadColor(FColors[i]) : clBlack);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = ScanLine(y);
            auto* dst = reinterpret_cast<std::uint32_t*>(pixels.data() + std::size_t(y) * std::size_t(FWidth) * 4);
            for (int x = 0; x < FWidth; ++x) dst[x] = lut[std::size_t(ReadIndex(src, x, from))];
        }
        FPixels = std::move(pixels);
    } else {
        std::vector<TRGBQuad> table = FColors.empty() ? StandardTable(to) : FitTable(FColors, to);
        const std::int64_t stride = Stride64(FWidth, to);
        std::vector<std::uint8_t> pixels = AllocatePixels(stride * FHeight);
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
        std::vector<std::uint8_t> pixels;
        try {
            pixels = other->FPixels;
        } catch (const std::bad_alloc&) {
            OutOfResources();
        }
        FPixels = std::move(pixels);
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

// BMP file image, all numbers little-endian:
//   file header (14): "BM", u32 file size, u16 u16 reserved, u32 offset of the pixels
//   info header (40 or more): u32 header size, i32 width, i32 height
//     (negative: rows top-down), u16 planes, u16 bits per pixel, u32
//     compression (0 only), u32 image size, i32 i32 resolution, u32 colours
//     used (0: 2^bpp for paletted), u32 colours important
//   colour table at 14 + header size: blue, green, red, 0 per entry
//   pixel rows at the offset, each padded to 4 bytes, bottom-up unless the
//     height is negative; 24 bits: B G R; 32 bits: B G R X.
void TBitmap::LoadFromStream(TStream& Stream) {
    const std::int64_t start = Stream.GetPosition();
    const std::int64_t available = Stream.GetSize() - start;
    if (available <= 0) {
        MakeEmpty();
        Changed(this);
        return;
    }
    auto read = [&Stream](void* buffer, std::size_t count) {
        if (Stream.Read(buffer, count) != count) InvalidBitmap();
    };
    std::uint8_t header[FileHeaderSize + InfoHeaderSize];
    if (available < std::int64_t(sizeof header)) InvalidBitmap();
    read(header, sizeof header);
    if (header[0] != 'B' || header[1] != 'M') InvalidBitmap();
    const std::int64_t offBits = LE32(header + 10);
    const std::uint8_t* info = header + FileHeaderSize;
    const std::int64_t infoSize = LE32(info);
    const std::int64_t width = std::int32_t(LE32(info + 4));
    const std::int64_t height = std::int32_t(LE32(info + 8));
    const int bpp = LE16(info + 14);
    const std::uint32_t compression = LE32(info + 16);
    const std::int64_t colorsUsed = LE32(info + 32);

    if (infoSize < InfoHeaderSize || width <= 0 || height == 0 || compression != 0) InvalidBitmap();
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) InvalidBitmap();
    const bool paletted = bpp <= 8;
    const std::int64_t rows = height < 0 ? -height : height;
    std::int64_t tableEntries = 0;
    if (paletted) {
        const std::int64_t maxColors = std::int64_t(1) << bpp;
        if (colorsUsed > maxColors) InvalidBitmap();
        tableEntries = colorsUsed == 0 ? maxColors : colorsUsed;
    }
    const std::int64_t tableStart = FileHeaderSize + infoSize;
    // width and rows are below 2^31 each, so width * rows and a stride times
    // rows fit; the product with 4 is taken only after the bound.
    if (!paletted && width * rows > MaxBitmapBytes / 4) OutOfResources();
    const std::int64_t fileStride = Stride64(width, bpp);
    const std::int64_t storedBytes = paletted ? fileStride * rows : width * rows * 4;
    if (storedBytes > MaxBitmapBytes) OutOfResources();
    if (offBits < tableStart + 4 * tableEntries || offBits + fileStride * rows > available) InvalidBitmap();

    std::vector<TRGBQuad> table;
    if (paletted) {
        std::vector<std::uint8_t> raw(std::size_t(tableEntries) * 4);
        Stream.SetPosition(start + tableStart);
        read(raw.data(), raw.size());
        table.resize(std::size_t(1) << bpp);
        for (std::size_t i = 0; i < std::size_t(tableEntries); ++i)
            table[i] = TRGBQuad{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2], 0};
    }

    Stream.SetPosition(start + offBits);
    const bool bottomUp = height > 0;
    std::vector<std::uint8_t> pixels;
    if (paletted) {
        pixels = AllocatePixels(storedBytes);
        if (bottomUp) {
            read(pixels.data(), pixels.size());
        } else {
            for (std::int64_t r = 0; r < rows; ++r)
                read(pixels.data() + std::size_t(rows - 1 - r) * std::size_t(fileStride), std::size_t(fileStride));
        }
    } else {
        pixels = AllocateDevicePixels(width, rows);
        std::vector<std::uint8_t> line = AllocatePixels(fileStride);
        const int step = bpp / 8;
        for (std::int64_t r = 0; r < rows; ++r) {
            read(line.data(), line.size());
            const std::int64_t y = bottomUp ? rows - 1 - r : r;
            auto* dst = reinterpret_cast<std::uint32_t*>(pixels.data() + std::size_t(y * width * 4));
            const std::uint8_t* src = line.data();
            for (std::int64_t x = 0; x < width; ++x, src += step)
                dst[x] = 0xFF000000u | (std::uint32_t(src[2]) << 16) | (std::uint32_t(src[1]) << 8) | src[0];
        }
    }
    // The whole image is in: commit.
    FWidth = int(width);
    FHeight = int(rows);
    FFormat = paletted ? FormatOfBits(bpp) : TPixelFormat::pf32bit;
    FRowStride = int(paletted ? fileStride : width * 4);
    FPixels = std::move(pixels);
    FColors = std::move(table);
    Changed(this);
}

void TBitmap::SaveToStream(TStream& Stream) {
    if (GetEmpty()) return;
    const int bpp = BitsPerPixel();
    const std::int64_t entries = bpp == 32 ? 0 : std::int64_t(1) << bpp;
    const std::int64_t offBits = FileHeaderSize + InfoHeaderSize + 4 * entries;
    const std::int64_t imageSize = std::int64_t(FRowStride) * FHeight;
    std::vector<std::uint8_t> head(std::size_t(offBits), 0);
    head[0] = 'B';
    head[1] = 'M';
    PutLE32(&head[2], std::uint32_t(offBits + imageSize));
    PutLE32(&head[10], std::uint32_t(offBits));
    std::uint8_t* info = &head[FileHeaderSize];
    PutLE32(info, std::uint32_t(InfoHeaderSize));
    PutLE32(info + 4, std::uint32_t(FWidth));
    PutLE32(info + 8, std::uint32_t(FHeight));
    PutLE16(info + 12, 1);
    PutLE16(info + 14, std::uint16_t(bpp));
    PutLE32(info + 20, std::uint32_t(imageSize));
    for (std::int64_t i = 0; i < entries; ++i) {
        const TRGBQuad q = std::size_t(i) < FColors.size() ? FColors[std::size_t(i)] : TRGBQuad{};
        std::uint8_t* e = info + InfoHeaderSize + 4 * i;
        e[0] = q.Blue;
        e[1] = q.Green;
        e[2] = q.Red;
    }
    Stream.WriteBuffer(head.data(), head.size());
    if (bpp != 32) {
        Stream.WriteBuffer(FPixels.data(), FPixels.size());
        return;
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>(FRowStride));
    for (int y = FHeight - 1; y >= 0; --y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(ScanLine(y));
        for (int x = 0; x < FWidth; ++x) {
            line[std::size_t(x) * 4] = std::uint8_t(src[x]);
            line[std::size_t(x) * 4 + 1] = std::uint8_t(src[x] >> 8);
            line[std::size_t(x) * 4 + 2] = std::uint8_t(src[x] >> 16);
            line[std::size_t(x) * 4 + 3] = 0;
        }
        Stream.WriteBuffer(line.data(), line.size());
    }
}

} // namespace kelmora
