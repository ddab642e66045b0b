// Icon files: the directory, the images (device-independent bitmaps with an
// AND mask, or PNG), and drawing through the mask.
#include "platform/graphics/Icon.h"

#include <algorithm>

#include "platform/core/Strings.h"
#include "platform/graphics/BmpFormat.h"
#include "platform/graphics/PngFormat.h"

namespace kelmora {

namespace {

[[noreturn]] void InvalidIcon() { throw EInvalidGraphic(strings::SInvalidIcon); }

constexpr std::size_t DirectorySize = 6;
constexpr std::size_t EntrySize = 16;

// One image of a DIB entry: the colour rows, then the AND mask (1 bit per
// pixel, rows bottom-up and padded to 4 bytes; 1 = transparent). A 32-bit
// image with alpha is transparent where its alpha is below half instead.
std::unique_ptr<TBitmap> ReadDIBImage(const std::uint8_t* data, std::size_t size) {
    // Sides bounded before any pixel is claimed.
    if (size < std::size_t(bmp::InfoHeaderSize)) InvalidIcon();
    const std::int64_t width = std::int32_t(bmp::GetLE32(data + 4)), height = std::int32_t(bmp::GetLE32(data + 8)) / 2;
    if (width > MaxIconSide || height > MaxIconSide) InvalidIcon();
    bmp::TDIB dib = bmp::ReadDIB(data, size, -1, true, true);
    auto image = std::make_unique<TBitmap>();
    const bool paletted = dib.BitCount <= 8;
    if (paletted) {
        image->AdoptDIB(dib.Width, dib.Height, dib.BitCount, std::move(dib.Colors), std::move(dib.Pixels));
        image->SetPixelFormat(TPixelFormat::pf32bit);
    } else {
        TBitmap device(dib.Width, dib.Height, TPixelFormat::pf32bit);
        std::copy(dib.Pixels.begin(), dib.Pixels.end(), device.Bits());
        image->Assign(&device);
    }
    const std::int64_t maskStride = bmp::RowStride(dib.Width, 1);
    const bool hasMask = std::int64_t(dib.End) + maskStride * dib.Height <= std::int64_t(size);
    if (!hasMask && !dib.HasAlpha) InvalidIcon();
    for (int y = 0; y < dib.Height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image->ScanLine(y));
        const std::uint8_t* mask =
            hasMask ? data + dib.End + std::size_t(dib.Height - 1 - y) * std::size_t(maskStride) : nullptr;
        for (int x = 0; x < dib.Width; ++x) {
            bool transparent;
            if (dib.HasAlpha)
                transparent = (row[x] >> 24) < 128;
            else
                transparent = (mask[x >> 3] >> (7 - (x & 7))) & 1;
            row[x] = transparent ? row[x] & 0x00FFFFFFu : row[x] | 0xFF000000u;
        }
    }
    return image;
}

} // namespace

TIcon::TIcon() : FImage(std::make_unique<TBitmap>()) { FTransparent = true; }

TIcon::~TIcon() = default;

void TIcon::SetWidth(int) { throw EInvalidGraphicOperation(strings::SIconSize); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation(strings::SIconSize); }

void TIcon::Draw(TCanvas& canvas, const TRect& rect) {
    if (GetEmpty()) return;
    TBlitOptions options;
    options.Key = TBlitKey::Alpha;
    StretchBlit(canvas, rect, *FImage, kelmora::Rect(0, 0, FImage->Width(), FImage->Height()), options);
}

void TIcon::SetImage(const TBitmap& image) {
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(const_cast<TBitmap*>(&image));
    if (copy->IsPaletted()) copy->SetPixelFormat(TPixelFormat::pf32bit);
    FImage = std::move(copy);
    FImageCount = FImage->GetEmpty() ? 0 : 1;
    Changed(this);
}

void TIcon::Assign(TPersistent* source) {
    if (source == this) return;
    if (source == nullptr) {
        FImage = std::make_unique<TBitmap>();
        FImageCount = 0;
        FCursor = false;
        Changed(this);
        return;
    }
    if (auto* icon = dynamic_cast<TIcon*>(source)) {
        auto copy = std::make_unique<TBitmap>();
        copy->Assign(icon->FImage.get());
        FImage = std::move(copy);
        FImageCount = icon->FImageCount;
        FCursor = icon->FCursor;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

namespace {

struct TIconEntry {
    const std::uint8_t* Data;
    std::size_t Size;
    int Count;
    bool Cursor;
};

// The directory checked and the entry to show: the largest by its directory
// size, then the deepest.
TIconEntry SelectEntry(const std::uint8_t* data, std::size_t size) {
    if (size < DirectorySize || bmp::GetLE16(data) != 0) InvalidIcon();
    const int type = bmp::GetLE16(data + 2);
    const int count = bmp::GetLE16(data + 4);
    if ((type != 1 && type != 2) || count < 1 || count > MaxIconImages ||
        DirectorySize + EntrySize * std::size_t(count) > size)
        InvalidIcon();
    int best = -1;
    std::int64_t bestArea = -1;
    int bestDepth = -1;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* e = data + DirectorySize + EntrySize * std::size_t(i);
        const std::int64_t bytes = bmp::GetLE32(e + 8), offset = bmp::GetLE32(e + 12);
        if (bytes <= 0 || offset < std::int64_t(DirectorySize) || offset + bytes > std::int64_t(size)) InvalidIcon();
        const int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        const int depth = type == 1 ? bmp::GetLE16(e + 6) : 0;
        const std::int64_t area = std::int64_t(w) * h;
        if (area > bestArea || (area == bestArea && depth > bestDepth)) {
            best = i;
            bestArea = area;
            bestDepth = depth;
        }
    }
    const std::uint8_t* e = data + DirectorySize + EntrySize * std::size_t(best);
    return {data + bmp::GetLE32(e + 12), bmp::GetLE32(e + 8), count, type == 2};
}

// The sides an entry's own header states (the directory's bytes are a
// hint only); past MaxIconSide, or no header: not an icon.
void EntrySides(const TIconEntry& entry, int& width, int& height) {
    std::int64_t w = 0, h = 0;
    if (IsPNG(entry.Data, entry.Size)) {
        std::uint32_t pw = 0, ph = 0;
        if (!PNGSize(entry.Data, entry.Size, pw, ph)) InvalidIcon();
        w = pw, h = ph;
    } else {
        if (entry.Size < std::size_t(bmp::InfoHeaderSize)) InvalidIcon();
        w = std::int32_t(bmp::GetLE32(entry.Data + 4));
        h = std::int32_t(bmp::GetLE32(entry.Data + 8)) / 2;
    }
    if (w <= 0 || h <= 0 || w > MaxIconSide || h > MaxIconSide) InvalidIcon();
    width = int(w);
    height = int(h);
}

} // namespace

void TIcon::MeasureFile(const std::uint8_t* data, std::size_t size, int& width, int& height) {
    EntrySides(SelectEntry(data, size), width, height);
}

// ICO / CUR file, little-endian:
//   directory (6): u16 reserved 0, u16 type (1 icon, 2 cursor), u16 count
//   count entries (16): u8 width, u8 height (0: 256), u8 colours, u8 0,
//     u16 planes (cursor: hot spot x), u16 bit count (cursor: hot spot y),
//     u32 bytes of the image, u32 offset of the image in the file
//   images: a PNG file, or an info header with twice the height, colour
//     table, colour rows, AND mask rows.
void TIcon::LoadFromMemory(const std::uint8_t* data, std::size_t size) {
    const TIconEntry entry = SelectEntry(data, size);
    std::unique_ptr<TBitmap> picture;
    try {
        if (IsPNG(entry.Data, entry.Size)) {
            // Its header's sides are bounded before libpng claims any pixel.
            int w = 0, h = 0;
            EntrySides(entry, w, h);
            picture = std::make_unique<TBitmap>();
            ReadPNG(entry.Data, entry.Size, *picture, std::int64_t(w) * h);
            if (picture->Width() != w || picture->Height() != h) InvalidIcon();
        } else {
            picture = ReadDIBImage(entry.Data, entry.Size);
        }
    } catch (const EInvalidGraphic&) {
        InvalidIcon();
    }
    FImage = std::move(picture);
    FImageCount = entry.Count;
    FCursor = entry.Cursor;
    Changed(this);
}

void TIcon::LoadFromStream(TStream& Stream) {
    const std::int64_t available = Stream.GetSize() - Stream.GetPosition();
    if (available < std::int64_t(DirectorySize) || available > MaxIconFileBytes) InvalidIcon();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(available));
    Stream.ReadBuffer(bytes.data(), bytes.size());
    LoadFromMemory(bytes.data(), bytes.size());
}

void TIcon::SaveToStream(TStream& Stream) {
    if (GetEmpty()) return;
    const int w = FImage->Width(), h = FImage->Height();
    bmp::TLayout layout;
    layout.Width = w;
    layout.Height = 2 * h;
    layout.BitCount = 32;
    const std::int64_t maskStride = bmp::RowStride(w, 1);
    const std::int64_t imageBytes = bmp::InfoHeaderSize + std::int64_t(w) * h * 4 + maskStride * h;
    std::vector<std::uint8_t> out(DirectorySize + EntrySize, 0);
    bmp::PutLE16(&out[2], FCursor ? 2 : 1);
    bmp::PutLE16(&out[4], 1);
    out[6] = std::uint8_t(w >= 256 ? 0 : w);
    out[7] = std::uint8_t(h >= 256 ? 0 : h);
    bmp::PutLE16(&out[10], FCursor ? 0 : 1);
    bmp::PutLE16(&out[12], FCursor ? 0 : 32);
    bmp::PutLE32(&out[14], std::uint32_t(imageBytes));
    bmp::PutLE32(&out[18], std::uint32_t(out.size()));
    bmp::AppendHeaders(out, layout, false);
    // The info header's image size covers the colour rows only.
    bmp::PutLE32(&out[DirectorySize + EntrySize + 20], std::uint32_t(std::int64_t(w) * h * 4));
    std::vector<std::uint8_t> mask(std::size_t(maskStride * h), 0);
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(FImage->ScanLine(y));
        std::uint8_t* maskRow = mask.data() + std::size_t(h - 1 - y) * std::size_t(maskStride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = row[x];
            const bool opaque = PixelIsOpaque(px);
            out.insert(out.end(), {std::uint8_t(px), std::uint8_t(px >> 8), std::uint8_t(px >> 16),
                                   std::uint8_t(opaque ? 255 : 0)});
            if (!opaque) maskRow[x >> 3] = std::uint8_t(maskRow[x >> 3] | (0x80 >> (x & 7)));
        }
    }
    out.insert(out.end(), mask.begin(), mask.end());
    Stream.WriteBuffer(out.data(), out.size());
}

} // namespace kelmora
