#pragma once
// TBitmap: our own software bitmaps (TCanvas draws on them, Canvas.h; the
// blits, Blit.h).
//
// Storage forms:
//  - paletted (pf1bit, pf4bit, pf8bit): the device-independent layout, rows
//    bottom-up (image row 0 is the last row in memory), each row
//    ((width * bpp + 31) / 32) * 4 bytes, 1-bit pixels MSB first, 4-bit high
//    nibble first, plus a colour table of 2^bpp entries;
//  - device form (pf15bit, pf16bit, pf24bit, pf32bit): rows top-down, one
//    std::uint32_t per pixel, 0xAARRGGBB, non-premultiplied, alpha 255
//    (opaque) or 0 (transparent). The format names the depth the bitmap
//    keeps and saves: a 15- or 16-bit bitmap holds 5 bits per channel (6 for
//    green at 16 bits); pixels converted into it or set with SetPixelColor
//    lose the rest at once, pixels a canvas draws when it is saved. pfDevice
//    and pfCustom are pf32bit. A bitmap switched from a paletted form keeps
//    its colour table as its palette.
// New pixels (construction, growing) are index 0 or opaque black.
// Canvas drawing targets the device form: the first drawing operation on a
// paletted bitmap switches it to pf32bit.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Blit.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/PixelBuffer.h"

namespace kelmora {

enum class TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum class TTransparentMode { tmAuto, tmFixed };

struct TRGBQuad {
    std::uint8_t Blue = 0, Green = 0, Red = 0, Reserved = 0;
    bool operator==(const TRGBQuad&) const = default;
};

// A colour table several bitmaps hold at once (the frames of an animation
// that share one): never changed once made.
using TSharedColorTable = std::shared_ptr<const std::vector<TRGBQuad>>;

// 0xAARRGGBB device pixels.
constexpr std::uint32_t OpaquePixel(TColor rgb) {
    return 0xFF000000u | (std::uint32_t(GetRValue(rgb)) << 16) | (std::uint32_t(GetGValue(rgb)) << 8) | GetBValue(rgb);
}
constexpr TColor PixelToColor(std::uint32_t px) {
    return RGB(std::uint8_t(px >> 16), std::uint8_t(px >> 8), std::uint8_t(px));
}
constexpr bool PixelIsOpaque(std::uint32_t px) { return (px >> 24) != 0; }

// Largest pixel area one bitmap may claim; beyond it EOutOfResources.
inline constexpr std::int64_t MaxBitmapBytes = std::int64_t(1) << 30;

class TBitmap : public TGraphic {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat format = TPixelFormat::pf32bit);
    // A pf32bit bitmap whose pixels are left as the memory comes: for a
    // caller that writes every pixel before any is read, so a large picture
    // is not filled twice.
    static std::unique_ptr<TBitmap> ForOverwrite(int width, int height);
    ~TBitmap() override;
    const char* ClassName() const override { return "TBitmap"; }

    // TGraphic
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool GetEmpty() const override;
    int GetWidth() override { return FWidth; }
    int GetHeight() override { return FHeight; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    void SetSize(int width, int height);
    HPALETTE GetPalette() override;
    // A BMP file image: "BM" required; 1, 4, 8, 16 (5-5-5 or 5-6-5), 24 or 32
    // bits; 2^bpp colours when biClrUsed is 0. Anything malformed:
    // EInvalidGraphic "Bitmap image is not valid". Saving keeps the format's depth.
    void LoadFromStream(TStream& Stream) override;
    void SaveToStream(TStream& Stream) override;
    // From a TBitmap: a copy (pixels, colour table, transparency); from none: empty.
    void Assign(TPersistent* source) override;
    // The standard bitmap format (BitmapClipboard.cpp): CF_BITMAP, a bitmap
    // handle holding a copy, a palette handle holding the colour table (0
    // without one). Load takes CF_BITMAP and a live bitmap handle, else
    // EInvalidGraphic "Unsupported clipboard format"; a live palette handle
    // becomes the colour table.
    void SaveToClipboardFormat(TClipboardFormat& format, THandle& data, HPALETTE& palette) override;
    void LoadFromClipboardFormat(TClipboardFormat format, THandle data, HPALETTE palette) override;

    TPixelFormat GetPixelFormat() const { return FFormat; }
    // 1, 4 or 8 bits with a colour table (else the device form).
    bool IsPaletted() const { return BitsPerPixel() <= 8; }
    // Converts the content (to pf32bit: through the colour table; to a paletted
    // form: the nearest entry of the current table, or a standard one).
    void SetPixelFormat(TPixelFormat format);
    // Bits of storage per pixel: 1, 4, 8, or 32 for the device form.
    int BitsPerPixel() const;
    int RowStride() const { return FRowStride; }
    // Bytes of a row that hold pixels; the rest of RowStride is padding.
    std::size_t PixelRowBytes() const { return (std::size_t(Width()) * std::size_t(BitsPerPixel()) + 7) / 8; }
    // Image row row (0 = top) in the storage form's layout; a row outside the
    // bitmap raises EInvalidGraphicOperation.
    std::uint8_t* ScanLine(int row);
    const std::uint8_t* ScanLine(int row) const;
    // Whole pixel area in storage order.
    std::uint8_t* Bits() {
        ++FPixelWrites;
        return FPixels.data();
    }
    const std::uint8_t* Bits() const { return FPixels.data(); }
    std::size_t ImageSize() const { return FPixels.size(); }
    // Counts every way the pixels could have changed (new storage, a writable
    // row, the canvas, a new colour table): what is learnt of the pixels, and
    // of the colours they show, holds while it stands.
    std::uint64_t PixelWrites() const { return FPixelWrites; }

    const std::vector<TRGBQuad>& ColorTable() const { return FSharedColors ? *FSharedColors : FColors; }
    void SetColorTable(std::vector<TRGBQuad> colors);

    // RGB (TColor) of a pixel; colour index for the paletted forms (-1 for
    // pf32bit). SetPixelColor stores the nearest table entry on a paletted
    // bitmap, an opaque pixel on pf32bit (clNone: a transparent one). A pixel
    // outside the bitmap raises EInvalidGraphicOperation.
    TColor GetPixelColor(int x, int y) const;
    int GetPixelIndex(int x, int y) const;
    void SetPixelColor(int x, int y, TColor color);

    // tmAuto: the bottom-left pixel's colour (clNone while empty); tmFixed:
    // the stored one. Setting a colour makes the mode tmFixed.
    TColor GetTransparentColor() const;
    void SetTransparentColor(TColor color);
    TTransparentMode GetTransparentMode() const { return FTransparentMode; }
    void SetTransparentMode(TTransparentMode mode) { FTransparentMode = mode; }

    TCanvas& Canvas();

    // Takes a complete device-independent pixel area without copying.
    // pixels.size() must be RowStride * height for that bpp (1, 4 or 8),
    // else EInvalidGraphic; colors is cut or padded (black) to 2^bpp entries.
    void AdoptDIB(int width, int height, int bitsPerPixel, std::vector<TRGBQuad> colors, TPixelBuffer pixels);
    // The same from a plain vector, copied once into pixel storage.
    void AdoptDIB(int width, int height, int bitsPerPixel, std::vector<TRGBQuad> colors,
                  const std::vector<std::uint8_t>& pixels);
    // As AdoptDIB, for a table its maker built at 2^bpp entries with the
    // reserved bytes zero: it is taken as it stands (a frame's table is made
    // per decode, so the pass that would clear them again costs every frame).
    void AdoptFittedDIB(int width, int height, int bitsPerPixel, std::vector<TRGBQuad> colors, TPixelBuffer pixels);
    // The same with a table other bitmaps hold too: shared, not copied (one
    // of another size is copied and fitted).
    void AdoptSharedDIB(int width, int height, int bitsPerPixel, TSharedColorTable colors, TPixelBuffer pixels);

    // The switch to the device-dependent form: pf32bit.
    void SwitchToDevice() { SetPixelFormat(TPixelFormat::pf32bit); }

    // Row stride of the device-independent layout.
    static int DIBRowStride(std::int64_t width, int bitsPerPixel);

private:
    void Allocate(int width, int height, TPixelFormat format);
    // shared, when given, is taken as the table (its size checked by the caller).
    void AdoptDIBAs(int width, int height, int bitsPerPixel, std::vector<TRGBQuad> colors, TSharedColorTable shared,
                    TPixelBuffer pixels, bool fitted);
    void CheckPixel(int x, int y) const;
    int FileBitCount() const;
    void MakeEmpty();
    // The table: its own, or the one it shares (never both).
    const std::vector<TRGBQuad>& Colors() const { return ColorTable(); }
    void SetColors(std::vector<TRGBQuad> colors) {
        FColors = std::move(colors);
        FSharedColors.reset();
    }

    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FFormat = TPixelFormat::pf32bit;
    int FRowStride = 0;
    TPixelBuffer FPixels;
    std::uint64_t FPixelWrites = 0;
    std::vector<TRGBQuad> FColors;
    TSharedColorTable FSharedColors;
    TColor FTransparentColor = clNone;
    TTransparentMode FTransparentMode = TTransparentMode::tmAuto;
    HPALETTE FPaletteId = 0;
    std::unique_ptr<TCanvas> FCanvas;
};

} // namespace kelmora
