// Frame bitmaps: a frame's code stream decoded into a paletted bitmap on first
// use, its BMP file image, and drawing.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/LZW.h"
#include "platform/core/Strings.h"
#include "platform/graphics/BmpFormat.h"

namespace kelmora {

namespace {

constexpr std::uint8_t MidGrey = 0x80;

std::int32_t IndexAt(const std::uint8_t* row, std::int32_t x, int bpp) {
    if (bpp == 8) return row[x];
    if (bpp == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// A row's pixels of one index, whole bytes of them as a byte and as a word.
struct TKeyedRow {
    const std::uint8_t* Row;
    int Bpp;
    std::int32_t Key;
    std::int32_t PerByte;
    std::uint8_t Pattern;
    std::uint64_t Pattern8;

    TKeyedRow(const std::uint8_t* row, int bpp, std::int32_t key)
        : Row(row),
          Bpp(bpp),
          Key(key),
          PerByte(8 / bpp),
          Pattern(std::uint8_t(bpp == 8   ? key
                               : bpp == 4 ? key * 0x11
                                          : (key != 0 ? 0xFF : 0))),
          Pattern8(0x0101010101010101ull * Pattern) {}

    bool Keyed(std::int32_t x) const { return IndexAt(Row, x, Bpp) == Key; }
    // Bytes [at, at + 32) all keyed.
    bool Keyed32(std::int32_t at) const {
        std::uint64_t v[4];
        std::memcpy(v, Row + at, sizeof v);
        return ((v[0] ^ Pattern8) | (v[1] ^ Pattern8) | (v[2] ^ Pattern8) | (v[3] ^ Pattern8)) == 0;
    }

    // First column in [from, to) whose index is not Key, or to.
    std::int32_t First(std::int32_t from, std::int32_t to) const {
        std::int32_t x = from;
        for (; x < to && x % PerByte != 0; ++x)
            if (!Keyed(x)) return x;
        std::int32_t b = x / PerByte;
        const std::int32_t end = to / PerByte;
        while (b + 32 <= end && Keyed32(b)) b += 32;
        while (b < end && Row[b] == Pattern) ++b;
        for (x = std::max(x, b * PerByte); x < to && Keyed(x);) ++x;
        return x;
    }
    // Last column in [from, to) whose index is not Key, or from - 1.
    std::int32_t Last(std::int32_t from, std::int32_t to) const {
        std::int32_t x = to - 1;
        for (; x >= from && (x + 1) % PerByte != 0; --x)
            if (!Keyed(x)) return x;
        if (x < from) return from - 1;
        std::int32_t e = (x + 1) / PerByte;
        const std::int32_t begin = (from + PerByte - 1) / PerByte;
        while (e - 32 >= begin && Keyed32(e - 32)) e -= 32;
        while (e > begin && Row[e - 1] == Pattern) --e;
        for (x = std::min(x, e * PerByte - 1); x >= from && Keyed(x);) --x;
        return x;
    }
};

} // namespace

// The first and last rows holding an unkeyed pixel fix the top and bottom;
// the rows between them can only widen the sides, so only the columns
// outside the sides found so far are read there.
TRect UnkeyedBounds(const TBitmap& bitmap, int key, std::int32_t rowsTouched, bool Interlaced) {
    const std::int32_t width = bitmap.Width(), height = bitmap.Height();
    if (bitmap.GetEmpty() || !bitmap.IsPaletted()) return {0, 0, width, height};
    const int bpp = bitmap.BitsPerPixel();
    // Rows the stream never reached hold index 0: the first rowsTouched rows
    // of a frame in row order, those of the first passes of an interlaced one.
    rowsTouched = std::clamp(rowsTouched, 0, height);
    std::vector<std::uint8_t> touchedInterlaced;
    if (Interlaced && rowsTouched < height) {
        touchedInterlaced.assign(std::size_t(height), 0);
        std::uint32_t pass = 0;
        for (std::int32_t i = 0, row = 0; i < rowsTouched && row < height; ++i) {
            touchedInterlaced[std::size_t(row)] = 1;
            row = NextInterlacedRow(row, height, pass);
        }
    }
    auto touched = [&](std::int32_t y) {
        return touchedInterlaced.empty() ? y < rowsTouched : touchedInterlaced[std::size_t(y)] != 0;
    };
    // First and last unkeyed column of row y within [from, to); false when none.
    auto span = [&](std::int32_t y, std::int32_t from, std::int32_t to, std::int32_t& first, std::int32_t& last) {
        if (!touched(y)) {
            first = from;
            last = to - 1;
            return key != 0 && from < to;
        }
        const TKeyedRow row(bitmap.ScanLine(y), bpp, key);
        first = row.First(from, to);
        if (first >= to) return false;
        last = row.Last(first, to);
        return true;
    };
    std::int32_t first = 0, last = 0, top = 0, bottom = height - 1;
    while (top < height && !span(top, 0, width, first, last)) ++top;
    if (top == height) return {};
    TRect bounds{first, top, last + 1, top + 1};
    while (bottom > top && !span(bottom, 0, width, first, last)) --bottom;
    if (bottom > top) {
        bounds.Left = std::min(bounds.Left, first);
        bounds.Right = std::max(bounds.Right, last + 1);
        bounds.Bottom = bottom + 1;
    }
    for (std::int32_t y = top + 1; y < bottom && (bounds.Left > 0 || bounds.Right < width); ++y) {
        if (bounds.Left > 0 && span(y, 0, bounds.Left, first, last)) bounds.Left = first;
        if (bounds.Right < width && span(y, bounds.Right, width, first, last)) bounds.Right = last + 1;
    }
    return bounds;
}

int DIBBitsPerPixel(int bitDepth) {
    if (bitDepth == 1) return 1;
    if (bitDepth >= 2 && bitDepth <= 4) return 4;
    if (bitDepth >= 5 && bitDepth <= 8) return 8;
    throw EInvalidGraphicOperation(strings::SWrongColorCount);
}

namespace {

// A frame bitmap's colour table, 2^bpp entries: the map's colours in blue,
// green, red order, mid-grey after them.
std::vector<TRGBQuad> BitmapColors(const TGIFColorMap& map, int bpp) {
    const std::size_t size = std::size_t(1) << bpp;
    std::vector<TRGBQuad> quads(size, TRGBQuad{MidGrey, MidGrey, MidGrey, 0});
    const std::size_t n = std::min<std::size_t>(map.Count, size);
    for (std::size_t i = 0; i < n; ++i) {
        const TGIFColorTriple& c = map.Colors[i];
        quads[i] = TRGBQuad{c.Blue, c.Green, c.Red, 0};
    }
    return quads;
}

} // namespace

// The frames share the last table built whenever its entries are the same.
TSharedColorTable TGIFImage::FrameColors(const TGIFColorMap& map, int bpp) {
    const std::size_t count = std::min<std::size_t>(map.Count, std::size_t(1) << bpp);
    if (!FColorsMemo) FColorsMemo = std::make_unique<TFrameColorsMemo>();
    TFrameColorsMemo& memo = *FColorsMemo;
    const std::size_t bytes = count * sizeof(TGIFColorTriple);
    if (!memo.Colors || memo.Bpp != bpp || memo.Count != count ||
        std::memcmp(memo.From.data(), map.Colors.data(), bytes) != 0) {
        memo.Colors = std::make_shared<const std::vector<TRGBQuad>>(BitmapColors(map, bpp));
        memo.Bpp = bpp;
        memo.Count = count;
        std::memcpy(memo.From.data(), map.Colors.data(), bytes);
    }
    return memo.Colors;
}

std::array<TRGBQuad, 256> FillDIBColorTable(const TGIFColorMap& map) {
    const std::vector<TRGBQuad> colors = BitmapColors(map, 8);
    std::array<TRGBQuad, 256> quads;
    std::copy(colors.begin(), colors.end(), quads.begin());
    return quads;
}

// Decodes the frame's code stream into a zero-filled bottom-up pixel area of
// the frame's size at bpp bits per pixel. The area is bounded before it is
// claimed, so a frame that says 65535 x 65535 is refused, not attempted.
static std::int64_t CheckedAreaSize(std::int64_t width, std::int64_t height, int bpp) {
    TGIFImage::CheckPixels("frame", width, height);
    return std::int64_t(TBitmap::DIBRowStride(width, bpp)) * height;
}

static TPixelBuffer DecodeFramePixels(TGIFImage* owner, TGIFItem& item, bool Interlaced, int bpp,
                                      std::int32_t* rowsTouched = nullptr) {
    const std::int64_t width = std::max<std::int32_t>(item.ImageWidth, 0);
    const std::int64_t height = std::max<std::int32_t>(item.ImageHeight, 0);
    const std::int64_t size = CheckedAreaSize(width, height, bpp);
    // A code stream that fails at its first byte (no byte, or a code size
    // out of range) is refused by the decoder before any pixel is written:
    // it claims no pixel area.
    TMemoryStream& encoded = *item.EncodedData;
    const bool startsWell = encoded.GetSize() > 0 && encoded.Memory()[0] >= 2 && encoded.Memory()[0] <= 9;
    TPixelBuffer pixels;
    try {
        if (startsWell) pixels = ZeroedPixels(std::size_t(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(Format(strings::SGIFNoMemory, "frame", int(width), int(height)));
    }
    // Without a progress handler the decoder gets no callback at all.
    TGIFProgressProc progress;
    if (owner != nullptr && owner->OnProgress) {
        progress = [owner](TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg) {
            owner->RelayProgress(Stage, PercentDone, Msg);
        };
    }
    item.EncodedData->SetPosition(0);
    const TDIBHeader header{std::int32_t(width), std::int32_t(height), bpp};
    const std::int32_t rows = DecodeGIFData(*item.EncodedData, header, Interlaced, item.BitDepth,
                                            pixels.empty() ? nullptr : pixels.data(), progress);
    if (rowsTouched != nullptr) *rowsTouched = rows;
    return pixels;
}

TBitmap& TGIFFrame::Bitmap() {
    if (FFrameBitmap && !FFrameBitmap->GetEmpty()) {
        if (TDecodedFrameBudget* budget = Budget()) budget->Touch(FBudgetEntry);
        return *FFrameBitmap;
    }
    // An empty bitmap (a build that failed or was stopped) may have been drawn
    // as nothing; a first build, or one after the budget released the
    // bitmap, gives what any drawing so far has seen.
    const bool wasEmpty = FFrameBitmap != nullptr;
    ReplaceBitmap(std::make_shared<TBitmap>());
    if (wasEmpty) Edited();
    TGIFItem& item = *FGIFItem;
    if (!item.EncodedData) return *FFrameBitmap;
    try {
        // Straight into the bitmap's pixel area: the same bitmap that loading
        // BuildDIBStream's image gives, without the BMP detour.
        const int bpp = DIBBitsPerPixel(item.BitDepth);
        const std::int64_t bytes = CheckedAreaSize(std::max(item.ImageWidth, 0), std::max(item.ImageHeight, 0), bpp);
        // Room first, so the image's peak stays within its budget.
        if (FOwnerImage != nullptr) FOwnerImage->MakeRoom(bytes, this);
        std::int32_t rows = 0;
        TPixelBuffer pixels = DecodeFramePixels(FOwnerImage, item, FInterlaced, bpp, &rows);
        // An image of one frame gives it a table of its own: sharing would
        // cost a block more than it saves.
        const std::int32_t w = std::max(item.ImageWidth, 0), h = std::max(item.ImageHeight, 0);
        if (FOwnerImage != nullptr && FOwnerImage->FrameCount() >= 2)
            FFrameBitmap->AdoptSharedDIB(w, h, bpp, FOwnerImage->FrameColors(item.Colors, bpp), std::move(pixels));
        else
            FFrameBitmap->AdoptFittedDIB(w, h, bpp, BitmapColors(item.Colors, bpp), std::move(pixels));
        if (!FFrameBitmap->GetEmpty()) {
            FDrawnBounds.Decoded(*FFrameBitmap, rows, FInterlaced);
            if (TDecodedFrameBudget* budget = Budget())
                budget->Count(FBudgetEntry, std::int64_t(FFrameBitmap->ImageSize()));
        }
    } catch (const EAbort&) {
        // A progress handler stopped the decode: the bitmap stays empty.
    }
    return *FFrameBitmap;
}

TFrameBitmapPin TGIFFrame::PinBitmap() {
    Bitmap();
    return FFrameBitmap;
}

// BMP file image:
//   0  "BM"  2 bfSize  6 reserved (2 x 2)  10 bfOffBits = 54 + 4 * 2^bpp
//  14  biSize 40, biWidth, biHeight (positive: bottom-up), biPlanes 1,
//      biBitCount, biCompression 0, biSizeImage, two resolutions 0,
//      biClrUsed 0, biClrImportant 0
//  54  colour table, 2^bpp quads (blue, green, red, 0), then the pixel rows
void TGIFFrame::BuildDIBStream(TMemoryStream& Stream) {
    TGIFItem& item = *FGIFItem;
    const int bpp = DIBBitsPerPixel(item.BitDepth);
    const std::int64_t width = std::max<std::int32_t>(item.ImageWidth, 0);
    const std::int64_t height = std::max<std::int32_t>(item.ImageHeight, 0);
    const std::int64_t sizeImage = CheckedAreaSize(width, height, bpp);
    bmp::TLayout layout;
    layout.Width = std::int32_t(width);
    layout.Height = std::int32_t(height);
    layout.BitCount = bpp;
    std::vector<std::uint8_t> headers;
    bmp::AppendHeaders(headers, layout, true);

    Stream.Clear();
    Stream.WriteBuffer(headers.data(), headers.size());
    for (const TRGBQuad& q : BitmapColors(item.Colors, bpp)) {
        const std::uint8_t entry[4] = {q.Blue, q.Green, q.Red, q.Reserved};
        Stream.WriteBuffer(entry, sizeof entry);
    }
    if (item.EncodedData) {
        TPixelBuffer pixels = DecodeFramePixels(FOwnerImage, item, FInterlaced, bpp);
        Stream.WriteBuffer(pixels.data(), pixels.size());
    } else {
        // No code stream: the rows stay zero, as an undecoded pixel area does.
        std::vector<std::uint8_t> pixels(std::size_t(sizeImage), 0);
        Stream.WriteBuffer(pixels.data(), pixels.size());
    }
    Stream.SetPosition(0);
}

void TGIFFrame::Draw(TCanvas& canvas, const TRect& rect, bool transparent) {
    TBitmap& bitmap = Bitmap();
    if (bitmap.GetEmpty()) return;
    const TRect source{0, 0, bitmap.Width(), bitmap.Height()};
    if (FTransparentColor != clNone && transparent) {
        // Keyed on the index: an opaque entry with the same RGB stays visible.
        if (FTransparentIndex >= 0 && bitmap.IsPaletted()) {
            // As the transparent stretch draw: a side below 1 is the bitmap's own.
            TRect dest = rect;
            if (dest.Width() < 1) dest.Right = dest.Left + bitmap.Width();
            if (dest.Height() < 1) dest.Bottom = dest.Top + bitmap.Height();
            TBlitOptions options;
            options.Key = TBlitKey::Index;
            options.KeyIndex = FTransparentIndex;
            // Unstretched, only the part holding an unkeyed pixel can change the canvas.
            if (dest.Width() == bitmap.Width() && dest.Height() == bitmap.Height()) {
                const TRect b = DrawnBounds();
                if (b.Right <= b.Left || b.Bottom <= b.Top) return;
                StretchBlit(canvas,
                            TRect{dest.Left + b.Left, dest.Top + b.Top, dest.Left + b.Right, dest.Top + b.Bottom},
                            bitmap, b, options);
                return;
            }
            StretchBlit(canvas, dest, bitmap, source, options);
        } else {
            TransparentStretchBlt(canvas, rect.Left, rect.Top, int(rect.Width()), int(rect.Height()), source, bitmap,
                                  FTransparentColor);
        }
        return;
    }
    StretchBlit(canvas, rect, bitmap, source);
}

TRect TGIFFrame::DrawnBounds() const {
    const TBitmap* bitmap = FFrameBitmap.get();
    if (bitmap == nullptr) return {};
    if (FDrawnBounds.Holds(*bitmap) && FTransparentIndex >= 0) return FDrawnBounds.For(FTransparentIndex);
    return {0, 0, bitmap->Width(), bitmap->Height()};
}

bool TGIFFrame::DrawOver(TCanvas& canvas, const TRect& rect, std::uint32_t under) {
    TBitmap& bitmap = Bitmap();
    if (bitmap.GetEmpty() || !bitmap.IsPaletted() || rect.Width() != bitmap.Width() || rect.Height() != bitmap.Height())
        return false;
    TBlitOptions options;
    if (FTransparentColor != clNone) {
        if (FTransparentIndex < 0) return false;
        options.Key = TBlitKey::Index;
        options.KeyIndex = FTransparentIndex;
        options.WriteKeyed = true;
        options.KeyedPixel = under;
    }
    StretchBlit(canvas, rect, bitmap, TRect{0, 0, bitmap.Width(), bitmap.Height()}, options);
    return true;
}

// ------------------------------------------------------ image-level drawing

TBitmap& TGIFImage::Bitmap() {
    int index = FFrameIndex;
    if (index < 0 || index >= FrameCount()) index = 0;
    return FrameAt(index)->Bitmap();
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
    // A load whose only frame failed to decode leaves FrameIndex 0 and no frame.
    if (FFrameIndex < 0 || FFrameIndex >= FrameCount()) return;
    FrameAt(FFrameIndex)->Draw(canvas, rect, GetTransparent());
}

HPALETTE TGIFImage::GetPalette() {
    if (FrameCount() == 0) return 0;
    return Bitmap().GetPalette();
}

void TGIFImage::RelayProgress(TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg) {
    Progress(this, Stage, PercentDone, false, TRect{0, 0, 0, 0}, Msg);
}

} // namespace kelmora
