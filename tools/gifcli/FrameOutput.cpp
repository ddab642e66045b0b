// kelmora-gif indices and frame: a decoded frame's colour indices row by row,
// and the frame as an RGB PNG through its colour table.
#include <algorithm>
#include <functional>

#include "gifcli/FrameRows.h"
#include "gifcli/GifCli.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"
#include "platform/graphics/PngFile.h"

namespace kelmora::gifcli {

namespace {

// The frame's bitmap in a paletted form the rows can be read from.
TFrameBitmapPin IndexedBitmap(TGIFFrame& frame) {
    TFrameBitmapPin bitmap = frame.PinBitmap();
    if (bitmap->GetEmpty()) return bitmap;
    if (!bitmap->IsPaletted()) throw EInvalidGraphicOperation(strings::SInvalidBitmap);
    return bitmap;
}

// Row y of a paletted bitmap as one index byte per pixel.
void UnpackIndexRow(const TBitmap& bitmap, int y, std::uint8_t* out) {
    const int bpp = bitmap.BitsPerPixel();
    const std::uint8_t* packed = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
        const std::uint8_t byte = packed[bpp == 8 ? x : bpp == 4 ? x / 2 : x / 8];
        out[x] = bpp == 8   ? byte
                 : bpp == 4 ? std::uint8_t(x % 2 == 0 ? byte >> 4 : byte & 0x0F)
                            : std::uint8_t((byte >> (7 - x % 8)) & 1);
    }
}

} // namespace

void ForEachIndexRow(TGIFFrame& frame, const std::function<void(const std::uint8_t* row, int width)>& visit) {
    const TFrameBitmapPin bitmap = IndexedBitmap(frame);
    if (bitmap->GetEmpty()) return;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap->Width()));
    for (int y = 0; y < bitmap->Height(); ++y) {
        UnpackIndexRow(*bitmap, y, row.data());
        visit(row.data(), bitmap->Width());
    }
}

void ForEachIndexRowRun(TGIFFrame& frame,
                        const std::function<void(const std::uint8_t* row, int width, int rows)>& visit) {
    const TFrameBitmapPin bitmap = IndexedBitmap(frame);
    if (bitmap->GetEmpty()) return;
    // Rows compare by their packed bytes; the padding bits past the width
    // may differ between rows that hold the same indices, so they are left out.
    const std::size_t fullBytes = std::size_t(bitmap->Width()) * std::size_t(bitmap->BitsPerPixel()) / 8;
    const int restBits = int(std::size_t(bitmap->Width()) * std::size_t(bitmap->BitsPerPixel()) % 8);
    const std::uint8_t restMask = std::uint8_t(0xFF00u >> restBits);
    auto same = [&](const std::uint8_t* a, const std::uint8_t* b) {
        return std::equal(a, a + fullBytes, b) && (restBits == 0 || ((a[fullBytes] ^ b[fullBytes]) & restMask) == 0);
    };
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap->Width()));
    for (int y = 0; y < bitmap->Height();) {
        const std::uint8_t* packed = bitmap->ScanLine(y);
        int rows = 1;
        while (y + rows < bitmap->Height() && same(packed, bitmap->ScanLine(y + rows))) ++rows;
        UnpackIndexRow(*bitmap, y, row.data());
        visit(row.data(), bitmap->Width(), rows);
        y += rows;
    }
}

std::vector<std::uint8_t> FrameIndices(TGIFFrame& frame) {
    std::vector<std::uint8_t> out;
    ForEachIndexRow(frame, [&](const std::uint8_t* row, int width) { out.insert(out.end(), row, row + width); });
    return out;
}

void WriteFramePNG(TGIFFrame& frame, const std::string& fileName) {
    const TFrameBitmapPin bitmap = IndexedBitmap(frame);
    const std::vector<TRGBQuad>& colors = bitmap->ColorTable();
    std::vector<std::uint8_t> indices(std::size_t(std::max(bitmap->Width(), 0)));
    WritePngFile(fileName, bitmap->Width(), bitmap->Height(), TPngColor::Rgb, [&](int y, std::uint8_t* rgb) {
        UnpackIndexRow(*bitmap, y, indices.data());
        for (std::size_t x = 0; x < indices.size(); ++x) {
            const std::size_t i = indices[x];
            const TRGBQuad quad = i < colors.size() ? colors[i] : TRGBQuad{};
            rgb[x * 3] = quad.Red;
            rgb[x * 3 + 1] = quad.Green;
            rgb[x * 3 + 2] = quad.Blue;
        }
    });
}

} // namespace kelmora::gifcli
