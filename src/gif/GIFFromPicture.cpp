// Frames from other pictures: bitmaps, icons and animated cursors become
// frames, and a frame's bitmap becomes compressed data when it is written.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "gif/GIFImage.h"
#include "gif/LZW.h"
#include "platform/core/Strings.h"
#include "platform/graphics/AnimatedCursor.h"
#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/ColorReduction.h"

namespace kelmora {

namespace {

std::atomic<TColorReduction> GDefaultColorReduction{rmPopularity};

// What a picture that leaves pixels transparent without saying which colour
// they have is drawn on, so the colour can stand for them.
constexpr TColor FallbackColor = RGB(255, 0, 255); // fuchsia

// A GIF stores sizes in 16 bits.
constexpr std::int64_t MaxGIFSide = 0xFFFF;

// Jiffies (1/60 s) to milliseconds.
std::uint32_t JiffiesToMilliseconds(std::uint32_t jiffies) { return std::uint32_t(std::uint64_t(jiffies) * 100 / 6); }

[[noreturn]] void EncodeError() { throw EInvalidGraphicOperation(strings::SGIFEncodeError); }

} // namespace

TColorReduction DefaultColorReduction() { return GDefaultColorReduction.load(std::memory_order_relaxed); }
void SetDefaultColorReduction(TColorReduction method) {
    GDefaultColorReduction.store(method, std::memory_order_relaxed);
}

void FillColorMap(TGIFColorMap& map, const std::uint8_t* quads, int count) {
    map = TGIFColorMap{};
    map.Count = std::uint32_t(std::clamp(count, 0, 256));
    for (std::uint32_t i = 0; i < map.Count; ++i) {
        const std::uint8_t* q = quads + 4 * i;
        map.Colors[i] = TGIFColorTriple{q[2], q[1], q[0]};
    }
}

// ------------------------------------------------------------------ the image

void TGIFImage::AddFrame(TPersistent* graphic) {
    const int previousIndex = FFrameIndex;
    const int index = FFrameList.Add(std::make_unique<TGIFFrame>(this));
    NoteEdit();
    FFrameIndex = index;
    try {
        FFrameList.Get(index)->Assign(graphic);
    } catch (...) {
        FFrameList.Delete(index);
        NoteEdit();
        FFrameIndex = previousIndex;
        RecalcScreenSize();
        throw;
    }
    if (FVersion == 0) FVersion = 1;
    if (FrameCount() > 1) FVersion = 2;
}

void TGIFImage::GrowScreen(std::int64_t right, std::int64_t bottom) {
    FScreenWidth = std::uint16_t(std::max<std::int64_t>(FScreenWidth, right) & 0xFFFF);
    FScreenHeight = std::uint16_t(std::max<std::int64_t>(FScreenHeight, bottom) & 0xFFFF);
}

bool TGIFImage::AssignPicture(TPersistent* source) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        ClearImage();
        AddFrame(bitmap);
        Changed(this);
        return true;
    }
    if (auto* cursor = dynamic_cast<TAnimatedCursorImage*>(source)) {
        ClearImage();
        FBackgroundColor = clWindow;
        for (int i = 0; i < cursor->FrameCount(); ++i) {
            const TIconFrame& step = cursor->Frame(i);
            AddFrame(&step.Icon());
            // The model keeps whole milliseconds, not cut to 16 bits.
            FrameAt(FFrameIndex)->SetDelayTime(JiffiesToMilliseconds(step.JiffRate()));
        }
        Changed(this);
        return true;
    }
    return false;
}

// ------------------------------------------------------------------ the frame

void TGIFFrame::AssignGraphic(TGraphic& source) {
    if (source.GetEmpty()) {
        ResetFrame();
        ReplaceBitmap(nullptr);
        return;
    }
    ResetFrame();
    RenewBitmap();
    TBitmap& bitmap = *FFrameBitmap;
    bool drawn = false;
    try {
        bitmap.Assign(&source);
    } catch (const EConvertError&) {
        // A picture a bitmap cannot take (an icon) is drawn. A transparent one
        // is drawn onto clear pixels, so its mask alone says what stays
        // transparent (a colour standing for them would take the picture's
        // own pixels of that colour along); any other onto fuchsia.
        drawn = true;
        bitmap.Canvas().Brush.Color = FallbackColor;
        bitmap.SetSize(source.GetWidth(), source.GetHeight());
        if (source.GetTransparent())
            std::memset(bitmap.Bits(), 0, bitmap.ImageSize());
        else
            bitmap.Canvas().FillRect(Rect(0, 0, bitmap.Width(), bitmap.Height()));
        bitmap.Canvas().Draw(0, 0, source);
    }
    if (!source.GetTransparent()) return;
    if (auto* sourceBitmap = dynamic_cast<TBitmap*>(&source)) {
        FTransparentColor = sourceBitmap->GetTransparentColor();
    } else if (!drawn) {
        FTransparentColor = bitmap.Canvas().GetNearestColor(ColorToRGB(bitmap.Canvas().Brush.Color));
    } else if (HasTransparentPixels(bitmap)) {
        // Reduced now, around an entry of its own for the transparent pixels.
        const TColorReduction method = DefaultColorReduction();
        TBitmap keyed;
        MakeKeyedBitmap(bitmap, method, keyed);
        bitmap.Assign(&keyed);
        FTransparentColor = keyed.GetTransparentColor();
        if (method == rmGrayscale) FGrayscale = true;
    }
    // Drawing keys on the index: the first entry of the colour, as the colour
    // setter and the writer take it (a device bitmap has none until encoded).
    if (FTransparentColor != clNone && bitmap.IsPaletted()) {
        const TColor rgb = ColorToRGB(FTransparentColor);
        const std::vector<TRGBQuad>& table = bitmap.ColorTable();
        for (std::size_t i = 0; i < table.size() && i < 256; ++i)
            if (RGB(table[i].Red, table[i].Green, table[i].Blue) == rgb) {
                FTransparentIndex = int(i);
                break;
            }
    }
}

void TGIFFrame::EncodeBitmap() {
    if (!FFrameBitmap || FFrameBitmap->GetEmpty()) throw EInvalidGraphicOperation(strings::SNoGIFData);
    std::unique_ptr<TMemoryStream> stream;
    if (FFrameBitmap->IsPaletted()) {
        stream = std::make_unique<TMemoryStream>();
        FFrameBitmap->SaveToStream(*stream);
    } else {
        const TColorReduction method = FGrayscale ? rmGrayscale : DefaultColorReduction();
        stream = ConvertToPalettedDIB(*FFrameBitmap, 8, method);
        // Once reduced to greys, a frame stays grey on every later encoding.
        if (method == rmGrayscale) FGrayscale = true;
    }
    EncodeFromDIB(*stream);
}

namespace {

// Where the colour table of a BMP file image starts.
constexpr std::int64_t DIBTableAt = bmp::FileHeaderSize + bmp::InfoHeaderSize;

struct TDIBLayout {
    std::int64_t Width = 0, Height = 0, OffBits = 0;
    int BitCount = 0, Colors = 0;
};

// Reads the BMP image in place: bfOffBits at 10, the info header at 14
// (biWidth 18, biHeight 22, positive, biBitCount 28) and the full colour
// table of 2^biBitCount quads at 54. Every field is checked against the
// stream's size before it is used.
TDIBLayout CheckedDIBLayout(TMemoryStream& Stream) {
    const std::int64_t size = Stream.GetSize();
    const std::uint8_t* data = Stream.Memory();
    if (size < DIBTableAt) EncodeError();
    TDIBLayout dib;
    dib.BitCount = bmp::GetLE16(data + 28);
    switch (dib.BitCount) {
        case 1:
            dib.Colors = 2;
            break;
        case 4:
            dib.Colors = 16;
            break;
        case 8:
            dib.Colors = 256;
            break;
        default:
            EncodeError();
    }
    dib.Width = std::int32_t(bmp::GetLE32(data + 18));
    dib.Height = std::int32_t(bmp::GetLE32(data + 22));
    dib.OffBits = bmp::GetLE32(data + 10);
    if (dib.Width < 1 || dib.Height < 1 || dib.Width > MaxGIFSide || dib.Height > MaxGIFSide) EncodeError();
    if (DIBTableAt + 4 * dib.Colors > size || dib.OffBits < DIBTableAt ||
        dib.OffBits + bmp::RowStride(dib.Width, dib.BitCount) * dib.Height > size)
        EncodeError();
    return dib;
}

} // namespace

void TGIFFrame::EncodeFromDIB(TMemoryStream& Stream) {
    Stream.SetPosition(0);
    const TDIBLayout dib = CheckedDIBLayout(Stream);
    const std::uint8_t* data = Stream.Memory();
    const std::int64_t width = dib.Width, height = dib.Height;

    FInterlaced = false;
    TGIFItem& item = *FGIFItem;
    FillColorMap(item.Colors, data + DIBTableAt, dib.Colors);
    if (item.EncodedData)
        item.EncodedData->SetSize(0);
    else
        item.EncodedData.emplace();
    TGIFProgressProc progress;
    if (FOwnerImage != nullptr && FOwnerImage->OnProgress) {
        TGIFImage* owner = FOwnerImage;
        progress = [owner](TProgressStage Stage, std::uint8_t PercentDone, const std::string& Msg) {
            owner->RelayProgress(Stage, PercentDone, Msg);
        };
    }
    const TDIBHeader header{std::int32_t(width), std::int32_t(height), dib.BitCount};
    try {
        EncodeLZW(*item.EncodedData, header, false, progress, data + dib.OffBits);
    } catch (const EAbort&) {
        ResetFrame();
        throw;
    }
    item.BitDepth = std::uint8_t(dib.BitCount);
    if (FOwnerImage != nullptr && FOwnerImage->GIFData()->Colors.Count == 0) {
        TGIFData& global = *FOwnerImage->GIFData();
        global.Colors = item.Colors;
        global.BitDepth = item.BitDepth;
        FLocalColorTableFlag = false;
    } else {
        FLocalColorTableFlag = true;
    }
    item.ImageWidth = std::int32_t(width);
    item.ImageHeight = std::int32_t(height);
    if (FOwnerImage != nullptr) FOwnerImage->GrowScreen(width + FOrigin.X, height + FOrigin.Y);
}

} // namespace kelmora
