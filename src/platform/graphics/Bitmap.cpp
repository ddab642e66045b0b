// TBitmap: the paletted device-independent form and the 32-bit device form, and the moves between them.
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "platform/core/Strings.h"
#include "platform/graphics/BmpFormat.h"

namespace kelmora {

namespace {

// Starts at 1 because GetPalette returns 0 for a bitmap without colours. Atomic, so bitmaps on
// different threads draw different ids.
std::atomic<HPALETTE> NextPaletteId{1};

bool PalettedFormat(TPixelFormat f) {
    return f == TPixelFormat::pf1bit || f == TPixelFormat::pf4bit || f == TPixelFormat::pf8bit;
}

// pfDevice and pfCustom are the 32-bit device form; the others keep their name.
TPixelFormat StoredFormat(TPixelFormat f) {
    return f == TPixelFormat::pfDevice || f == TPixelFormat::pfCustom ? TPixelFormat::pf32bit : f;
}

// Bits per pixel in memory, not in a file: the 15-, 16- and 24-bit formats are held in 32-bit
// words too. FileBitCount gives the depth that is saved.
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

// Every row padded to a 4-byte boundary; for 32 bits this is width * 4.
std::int64_t Stride64(std::int64_t width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic(strings::SInvalidBitmap); }
[[noreturn]] void OutOfResources() { throw EOutOfResources(strings::SOutOfResources); }

// Returns zeroed storage, so a new paletted bitmap shows entry 0 throughout. Too large a request
// and a failed allocation both end in EOutOfResources.
TPixelBuffer AllocatePixels(std::int64_t bytes) {
    if (bytes < 0 || bytes > MaxBitmapBytes) OutOfResources();
    try {
        return ZeroedPixels(std::size_t(bytes));
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
}

TPixelBuffer AllocateDevicePixels(std::int64_t width, std::int64_t height) {
    // Compared with a quarter of the limit because each pixel takes 4 bytes.
    if (width * height > MaxBitmapBytes / 4) OutOfResources();
    TPixelBuffer pixels;
    try {
        pixels = UnsetPixels(std::size_t(width * height * 4));
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
    // Opaque black.
    const std::uint32_t black = 0xFF000000u;
    // UnsetPixels leaves the contents undefined, so each word has to be filled. Zero would not do
    // for black here, as its alpha byte would be 0.
    for (std::size_t i = 0; i + 4 <= pixels.size(); i += 4) std::memcpy(pixels.data() + i, &black, 4);
    return pixels;
}

TRGBQuad Quad(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRGBQuad{b, g, r, 0}; }
TColor QuadColor(const TRGBQuad& q) { return RGB(q.Red, q.Green, q.Blue); }

// The table a paletted bitmap gets when it has none of its own: black and
// white; the 16 VGA colours; for 8 bits those, a 6x6x6 cube and 24 greys.
std::vector<TRGBQuad> StandardTable(int bpp) {
    if (bpp == 1) return {Quad(0, 0, 0), Quad(0xFF, 0xFF, 0xFF)};
    static const std::uint8_t Vga[16][3] = {
        {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
        {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
        {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
        {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};
    std::vector<TRGBQuad> table;
    for (const auto& c : Vga) table.push_back(Quad(c[0], c[1], c[2]));
    if (bpp == 4) return table;
    // Adds 216 colours after the 16, so r, g, b sits at index 16 + 36r + 6g + b: pure red (5, 0,
    // 0) is 196. The step of 51 makes level 5 exactly 255.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back(Quad(std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)));
    // Greys from 8 to 238 in steps of 10 complete the table: 16 + 216 + 24 = 256 entries.
    for (int i = 0; i < 24; ++i) {
        const auto v = std::uint8_t(8 + i * 10);
        table.push_back(Quad(v, v, v));
    }
    return table;
}

// The quad's blue, green and red bytes of a word read from memory.
constexpr std::uint32_t QuadColorMask = std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

// Gives the table exactly 2^bpp entries, cutting a longer one and filling up a shorter one, so an
// index read from a pixel of that depth has an entry. The fourth byte of each quad is cleared.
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

// Linear search by squared distance in RGB. Of equally near entries the lowest index wins, and an
// empty table yields 0.
int NearestIndex(const std::vector<TRGBQuad>& table, TColor rgb) {
    const int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
    int best = 0;
    // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry is taken
    // whatever the colour.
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
    // All ones marks an unused slot, so Get must not be asked for that value: it would be answered
    // with index 0 without a search. The table is held by reference and must outlive the cache.
    explicit NearestCache(const std::vector<TRGBQuad>& table) : FTable(table) { FKeys.fill(0xFFFFFFFFu); }
    int Get(TColor rgb) {
        // The top 12 bits of the 32-bit product pick one of the 4096 slots. Colours that meet in a
        // slot overwrite each other, which costs a new search but does not give a wrong answer,
        // since the full key is compared.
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

// The leftmost pixel is in the highest bits of a byte. At 1 bit, x = 10 is bit 5 of byte 1; at 4
// bits, x = 3 is the low half of byte 1. The caller keeps x within the row.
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

// The counterpart of ReadIndex. Pixels that share the byte are kept, and index is cut to the
// depth.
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
        // Repeats the top bits in the freed low ones. With 5 bits, 0x87 becomes 16, then 128 | 4 =
        // 0x84, while 255 becomes 31, then 248 | 7 = 255.
        return (v << (8 - bits)) | (v >> (2 * bits - 8));
    };
    const int gBits = f == TPixelFormat::pf16bit ? 6 : 5;
    return (px & 0xFF000000u) | (keep((px >> 16) & 0xFF, 5) << 16) | (keep((px >> 8) & 0xFF, gBits) << 8) |
           keep(px & 0xFF, 5);
}

bool Reduced(TPixelFormat f) { return f == TPixelFormat::pf15bit || f == TPixelFormat::pf16bit; }

} // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height, TPixelFormat format) { Allocate(width, height, format); }

TBitmap::~TBitmap() = default;

// Makes a 32-bit bitmap whose pixels are left undefined, which saves the fill with black. The
// caller has to write each pixel before anything reads it.
std::unique_ptr<TBitmap> TBitmap::ForOverwrite(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (std::int64_t(width) * height > MaxBitmapBytes / 4) OutOfResources();
    auto bitmap = std::make_unique<TBitmap>();
    try {
        bitmap->FPixels = UnsetPixels(std::size_t(width) * std::size_t(height) * 4);
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
    bitmap->FWidth = width;
    bitmap->FHeight = height;
    bitmap->FFormat = TPixelFormat::pf32bit;
    bitmap->FRowStride = width * 4;
    return bitmap;
}

int TBitmap::DIBRowStride(std::int64_t width, int bitsPerPixel) { return int(Stride64(width, bitsPerPixel)); }

int TBitmap::BitsPerPixel() const { return BitsOf(FFormat); }

void TBitmap::Allocate(int width, int height, TPixelFormat format) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    format = StoredFormat(format);
    const int bpp = BitsOf(format);
    // Allocated before a member changes, so a failure leaves the bitmap as it was.
    TPixelBuffer pixels =
        bpp == 32 ? AllocateDevicePixels(width, height) : AllocatePixels(Stride64(width, bpp) * height);
    // A table that is already there is kept and fitted to the depth; the standard one is used only
    // when there is none. A 32-bit bitmap leaves its colours untouched.
    if (bpp != 32) SetColors(Colors().empty() ? StandardTable(bpp) : FitTable(Colors(), bpp));
    FWidth = width;
    FHeight = height;
    FFormat = format;
    FRowStride = int(Stride64(width, bpp));
    FPixels = std::move(pixels);
    ++FPixelWrites;
}

// Drops the pixels and their storage but keeps the format and the colour table. It does not call
// Changed; the callers do.
void TBitmap::MakeEmpty() {
    FWidth = FHeight = 0;
    FRowStride = 0;
    FPixels.clear();
    FPixels.shrink_to_fit();
    ++FPixelWrites;
}

bool TBitmap::GetEmpty() const { return FWidth == 0 || FHeight == 0; }

void TBitmap::SetWidth(int value) { SetSize(value, FHeight); }
void TBitmap::SetHeight(int value) { SetSize(FWidth, value); }

void TBitmap::SetSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == FWidth && height == FHeight) return;
    const int bpp = BitsPerPixel();
    const int stride = int(Stride64(width, bpp));
    TPixelBuffer pixels =
        bpp == 32 ? AllocateDevicePixels(width, height) : AllocatePixels(std::int64_t(stride) * height);
    // With no columns in common h is 0 as well, because ScanLine throws for a bitmap of zero
    // width.
    const int w = std::min(width, FWidth), h = w > 0 ? std::min(height, FHeight) : 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* from = ScanLine(y);
        // Paletted rows are stored bottom-up, so the target row is counted from the new height.
        // The picture stays at the top left, and new area is index 0 or, in the device form,
        // opaque black.
        std::uint8_t* to = pixels.data() + std::size_t(bpp == 32 ? y : height - 1 - y) * std::size_t(stride);
        if (bpp >= 8)
            std::memcpy(to, from, std::size_t(w) * std::size_t(bpp / 8));
        else
            for (int x = 0; x < w; ++x) WriteIndex(to, x, bpp, ReadIndex(from, x, bpp));
    }
    FWidth = width;
    FHeight = height;
    FRowStride = stride;
    FPixels = std::move(pixels);
    ++FPixelWrites;
    Changed(this);
}

HPALETTE TBitmap::GetPalette() {
    if (Colors().empty()) return 0;
    // The id is drawn on first request, so bitmaps whose palette nobody asks for use none up.
    if (FPaletteId == 0) FPaletteId = NextPaletteId++;
    return FPaletteId;
}

// Pixels keep their indices, so a paletted picture changes its colours. A device bitmap only
// stores the table, for a later conversion to a paletted format, and 256 entries are the most such
// a format can address.
void TBitmap::SetColorTable(std::vector<TRGBQuad> colors) {
    if (PalettedFormat(FFormat))
        colors = FitTable(std::move(colors), BitsPerPixel());
    else if (colors.size() > 256)
        colors.resize(256);
    SetColors(std::move(colors));
    ++FPixelWrites;
    Changed(this);
}

std::uint8_t* TBitmap::ScanLine(int row) {
    // Counted when the pointer is handed out, since writes made through it cannot be seen here.
    // Code that only reads can use the const overload, which leaves the count alone.
    ++FPixelWrites;
    return const_cast<std::uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(row));
}

const std::uint8_t* TBitmap::ScanLine(int row) const {
    if (row < 0 || row >= FHeight || FWidth == 0) throw EInvalidGraphicOperation(strings::SScanLineRange);
    // Row 0 is the top of the picture. Paletted rows lie bottom-up in memory, so with a height of
    // 10 it is stored row 9; device rows lie top-down.
    const int stored = PalettedFormat(FFormat) ? FHeight - 1 - row : row;
    return FPixels.data() + std::size_t(stored) * std::size_t(FRowStride);
}

void TBitmap::CheckPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        throw EInvalidGraphicOperation(Format(strings::SPixelRange, x, y));
}

TColor TBitmap::GetPixelColor(int x, int y) const {
    CheckPixel(x, y);
    if (!PalettedFormat(FFormat)) return PixelToColor(reinterpret_cast<const std::uint32_t*>(ScanLine(y))[x]);
    const auto index = std::size_t(ReadIndex(ScanLine(y), x, BitsPerPixel()));
    // The table can be shorter than the depth allows, as after loading a file, so an index without
    // an entry reads as black.
    return index < Colors().size() ? QuadColor(Colors()[index]) : clBlack;
}

int TBitmap::GetPixelIndex(int x, int y) const {
    CheckPixel(x, y);
    // Device pixels have no index, and -1 cannot be mistaken for one.
    if (!PalettedFormat(FFormat)) return -1;
    return ReadIndex(ScanLine(y), x, BitsPerPixel());
}

void TBitmap::SetPixelColor(int x, int y, TColor color) {
    CheckPixel(x, y);
    if (!PalettedFormat(FFormat)) {
        auto* row = reinterpret_cast<std::uint32_t*>(ScanLine(y));
        // clNone is stored as a word of zeros, alpha included, which sets it apart from opaque
        // black, 0xFF000000.
        row[x] = color == clNone ? 0u : OpaquePixel(ColorToRGB(color));
        if (Reduced(FFormat)) row[x] = QuantizePixel(row[x], FFormat);
    } else {
        // The table is not extended: a colour it lacks is replaced by its nearest entry.
        WriteIndex(ScanLine(y), x, BitsPerPixel(), NearestIndex(Colors(), ColorToRGB(color)));
    }
}

TColor TBitmap::GetTransparentColor() const {
    if (FTransparentMode == TTransparentMode::tmFixed) return FTransparentColor;
    if (GetEmpty()) return clNone;
    // In automatic mode the bottom left pixel gives the colour, so drawing over that pixel changes
    // what is transparent.
    return GetPixelColor(0, FHeight - 1);
}

void TBitmap::SetTransparentColor(TColor color) {
    // The mode is compared too: setting the same colour while the mode is automatic still has to
    // fix it.
    if (color == FTransparentColor && FTransparentMode == TTransparentMode::tmFixed) return;
    FTransparentColor = color;
    FTransparentMode = TTransparentMode::tmFixed;
    Changed(this);
}

TCanvas& TBitmap::Canvas() {
    // The canvas can draw at any time after this call, so the write is counted when it is
    // requested, even if nothing is drawn.
    ++FPixelWrites;
    if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*this);
    return *FCanvas;
}

// Copies the pixels into the bitmap's own buffer type and passes them on. A caller that already
// has a TPixelBuffer avoids the copy by moving it in.
void TBitmap::AdoptDIB(int width, int height, int bitsPerPixel, std::vector<TRGBQuad> colors,
                       const std::vector<std::uint8_t>& pixels) {
    TPixelBuffer buffer;
    try {
        buffer.assign(pixels.begin(), pixels.end());
    } catch (const std::bad_alloc&) {
        OutOfResources();
    }
    AdoptDIB(width, height, bitsPerPixel, std::move(colors), std::move(buffer));
}

void TBitmap::AdoptDIB(int width, int height, int bitsPerPixel, std::vector<TRGBQuad> colors, TPixelBuffer pixels) {
    AdoptDIBAs(width, height, bitsPerPixel, std::move(colors), nullptr, std::move(pixels), false);
}

void TBitmap::AdoptFittedDIB(int width, int height, int bitsPerPixel, std::vector<TRGBQuad> colors,
                             TPixelBuffer pixels) {
    // The last argument says the table needs no fitting: 2^bitsPerPixel entries with a zero fourth
    // byte. Only the number of entries is checked again.
    AdoptDIBAs(width, height, bitsPerPixel, std::move(colors), nullptr, std::move(pixels), true);
}

void TBitmap::AdoptSharedDIB(int width, int height, int bitsPerPixel, TSharedColorTable colors, TPixelBuffer pixels) {
    // A shared table cannot be altered, so it is taken as it is only when its size matches the
    // depth. Otherwise a copy is fitted for this bitmap alone; a null table counts as an empty
    // one.
    if (!colors || colors->size() != std::size_t(1) << bitsPerPixel) {
        AdoptDIBAs(width, height, bitsPerPixel, colors ? *colors : std::vector<TRGBQuad>{}, nullptr, std::move(pixels),
                   false);
        return;
    }
    AdoptDIBAs(width, height, bitsPerPixel, {}, std::move(colors), std::move(pixels), true);
}

void TBitmap::AdoptDIBAs(int width, int height, int bitsPerPixel, std::vector<TRGBQuad> colors,
                         TSharedColorTable shared, TPixelBuffer pixels, bool fitted) {
    // The checks come before the first assignment, so refused input leaves the bitmap unchanged.
    // Only the three paletted depths are accepted.
    if ((bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) || width < 0 || height < 0) InvalidBitmap();
    const std::int64_t stride = Stride64(width, bitsPerPixel);
    if (stride * height > MaxBitmapBytes) OutOfResources();
    // The buffer has to hold exactly the padded rows: 5 x 3 pixels at 8 bits take 8 * 3 = 24
    // bytes. ScanLine relies on this and does not look at the buffer's size.
    if (std::int64_t(pixels.size()) != stride * height) InvalidBitmap();
    if (shared) {
        // Only one of the two tables is in use, so the bitmap's own is emptied when a shared one
        // is taken.
        FColors = {};
        FSharedColors = std::move(shared);
    } else {
        // A table of another size is fitted whatever its maker says.
        if (!fitted || colors.size() != std::size_t(1) << bitsPerPixel)
            colors = FitTable(std::move(colors), bitsPerPixel);
        SetColors(std::move(colors));
    }
    FWidth = width;
    FHeight = height;
    FFormat = FormatOfBits(bitsPerPixel);
    FRowStride = int(stride);
    FPixels = std::move(pixels);
    ++FPixelWrites;
    Changed(this);
}

// Works in one of three ways: between device forms only the precision of the channels is cut; from
// paletted to device each index is looked up; to paletted each pixel gets the nearest entry of the
// new table.
void TBitmap::SetPixelFormat(TPixelFormat format) {
    format = StoredFormat(format);
    if (format == FFormat) return;
    const int from = BitsPerPixel(), to = BitsOf(format);
    if (from == 32 && to == 32) {
        // Between device forms only the channel precision changes.
        if (Reduced(format))
            for (std::size_t i = 0; i + 4 <= FPixels.size(); i += 4) {
                std::uint32_t px;
                std::memcpy(&px, &FPixels[i], 4);
                px = QuantizePixel(px, format);
                std::memcpy(&FPixels[i], &px, 4);
            }
        FFormat = format;
        Changed(this);
        return;
    }
    // Rows of a zero-width bitmap hold no pixels to convert.
    const int rows = FWidth > 0 ? FHeight : 0;
    if (to == 32) {
        TPixelBuffer pixels = AllocateDevicePixels(FWidth, FHeight);
        // Has 256 entries whatever the depth, with black beyond the table, so the pixel loop needs
        // no range check.
        std::array<std::uint32_t, 256> lut;
        for (std::size_t i = 0; i < lut.size(); ++i)
            lut[i] = OpaquePixel(i < Colors().size() ? QuadColor(Colors()[i]) : clBlack);
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = ScanLine(y);
            auto* dst = reinterpret_cast<std::uint32_t*>(pixels.data() + std::size_t(y) * std::size_t(FWidth) * 4);
            for (int x = 0; x < FWidth; ++x) dst[x] = lut[std::size_t(ReadIndex(src, x, from))];
            if (Reduced(format))
                for (int x = 0; x < FWidth; ++x) dst[x] = QuantizePixel(dst[x], format);
        }
        FPixels = std::move(pixels);
        ++FPixelWrites;
    } else {
        // An existing table is cut or filled up, not recomputed from the picture. Going from 8
        // bits to 1 keeps its first two colours, and each pixel takes the nearer of them.
        std::vector<TRGBQuad> table = Colors().empty() ? StandardTable(to) : FitTable(Colors(), to);
        const std::int64_t stride = Stride64(FWidth, to);
        TPixelBuffer pixels = AllocatePixels(stride * FHeight);
        NearestCache nearest(table);
        std::array<std::uint8_t, 256> remap{};
        // A paletted source has at most 256 colours, so each index is matched once here instead of
        // once per pixel.
        if (from != 32)
            for (std::size_t i = 0; i < remap.size(); ++i)
                remap[i] = std::uint8_t(nearest.Get(i < Colors().size() ? QuadColor(Colors()[i]) : clBlack));
        for (int y = 0; y < rows; ++y) {
            const std::uint8_t* src = ScanLine(y);
            std::uint8_t* dst = pixels.data() + std::size_t(FHeight - 1 - y) * std::size_t(stride);
            for (int x = 0; x < FWidth; ++x) {
                const int index = from == 32 ? nearest.Get(PixelToColor(reinterpret_cast<const std::uint32_t*>(src)[x]))
                                             : remap[std::size_t(ReadIndex(src, x, from))];
                WriteIndex(dst, x, to, index);
            }
        }
        // Only after the loops, because nearest refers to table and moving it away earlier would
        // leave the search without colours.
        SetColors(std::move(table));
        FPixels = std::move(pixels);
        ++FPixelWrites;
    }
    // Set last: ScanLine and ReadIndex above still need the old format and row stride to read the
    // source.
    FFormat = format;
    FRowStride = int(Stride64(FWidth, to));
    Changed(this);
}

void TBitmap::Assign(TPersistent* source) {
    if (source == this) return;
    if (source == nullptr) {
        MakeEmpty();
        Changed(this);
        return;
    }
    if (auto* other = dynamic_cast<TBitmap*>(source)) {
        TPixelBuffer pixels;
        try {
            // Copied into a local first, so running out of memory here leaves this bitmap
            // untouched.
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
        FSharedColors = other->FSharedColors;
        FTransparentColor = other->FTransparentColor;
        FTransparentMode = other->FTransparentMode;
        FTransparent = other->FTransparent;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
    if (GetEmpty()) return;
    TBlitOptions options;
    if (GetTransparent()) {
        const TColor key = GetTransparentColor();
        // Without a transparent colour the options stay at their defaults and the blit gets no
        // key.
        if (key != clNone) {
            options.Key = TBlitKey::Color;
            options.KeyColor = ColorToRGB(key);
        }
    }
    StretchBlit(canvas, rect, *this, kelmora::Rect(0, 0, FWidth, FHeight), options);
}

void TBitmap::LoadFromStream(TStream& Stream) {
    if (Stream.GetSize() - Stream.GetPosition() <= 0) {
        MakeEmpty();
        Changed(this);
        return;
    }
    // Reads and decodes into a separate object, so an exception from a damaged file leaves the
    // bitmap as it was.
    bmp::TDIB dib = bmp::ReadFile(Stream);
    // The whole image is in: commit.
    const bool paletted = dib.BitCount <= 8;
    FWidth = dib.Width;
    FHeight = dib.Height;
    // The file's depth is remembered although 16-, 24- and 32-bit pixels share the 32-bit form in
    // memory, so that SaveToStream can write the same depth again.
    FFormat = paletted             ? FormatOfBits(dib.BitCount)
              : dib.BitCount == 16 ? (dib.Is565 ? TPixelFormat::pf16bit : TPixelFormat::pf15bit)
              : dib.BitCount == 24 ? TPixelFormat::pf24bit
                                   : TPixelFormat::pf32bit;
    FRowStride = int(Stride64(dib.Width, BitsOf(FFormat)));
    FPixels = std::move(dib.Pixels);
    ++FPixelWrites;
    SetColors(std::move(dib.Colors));
    Changed(this);
}

// The depth a saved file has. BitsPerPixel cannot serve for the 15-, 16- and 24-bit formats, as it
// reports 32 for them.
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
        // Entries the layout asks for beyond the bitmap's own table are written as zeros, so the
        // pixel data starts where the headers say.
        const TRGBQuad q = std::size_t(i) < Colors().size() ? Colors()[std::size_t(i)] : TRGBQuad{};
        head.insert(head.end(), {q.Blue, q.Green, q.Red, 0});
    }
    Stream.WriteBuffer(head.data(), head.size());
    if (PalettedFormat(FFormat)) {
        // Paletted pixels are already bottom-up in rows padded to 4 bytes, so the buffer is
        // written as it is.
        Stream.WriteBuffer(FPixels.data(), FPixels.size());
        return;
    }
    // Starts as zeros, and the loop does not touch the bytes after the last pixel, so the row
    // padding stays zero.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(layout.Stride()), 0);
    // Device rows are top-down in memory, so they are written from the last to the first.
    for (int y = FHeight - 1; y >= 0; --y) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(ScanLine(y));
        std::uint8_t* out = line.data();
        for (int x = 0; x < FWidth; ++x) {
            const std::uint32_t px = src[x];
            const std::uint32_t r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, b = px & 0xFF;
            switch (layout.BitCount) {
                case 16: {
                    // Red 255, green 128, blue 0 gives 31 << 11 | 32 << 5 = 0xFC00 in the 5-6-5
                    // form and 31 << 10 | 16 << 5 = 0x7E00 in the 5-5-5 form.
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
                    // The fourth byte is written as 0, so alpha held in memory does not reach the
                    // file.
                    out[0] = std::uint8_t(b), out[1] = std::uint8_t(g), out[2] = std::uint8_t(r), out[3] = 0;
                    out += 4;
            }
        }
        Stream.WriteBuffer(line.data(), line.size());
    }
}

} // namespace kelmora
