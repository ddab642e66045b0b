// kelmora-gif checksums: one line per frame with the CRC-32 of its colour
// indices and of the picture the animator control shows for it, so a table
// of real files pins decoding and composition down.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "gifcli/ComposeCommand.h"
#include "gifcli/FrameRows.h"
#include "gifcli/GifCli.h"

namespace kelmora::gifcli {

namespace {

std::string Hex(uLong crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc & 0xFFFFFFFFul);
    return text;
}

// The CRC of what compute feeds it, or "!" and the error's message.
template <class F>
std::string ChecksumOrError(F compute) {
    try {
        return Hex(compute());
    } catch (const std::exception& e) {
        return std::string("!") + e.what();
    }
}

// Screen rows Top to Bottom of a picture are Indices' rows from its row 0
// through one colour table, whole rows of the screen each: where two index
// rows are equal, so are the picture's rows.
struct TIndexRows {
    const TBitmap* Indices = nullptr;
    int Top = 0, Bottom = 0;
    std::size_t RowBytes = 0;

    bool SameAsAbove(int y) const {
        return Indices && y - 1 >= std::max(Top, 0) && y < Bottom &&
               std::memcmp(Indices->ScanLine(y - Top), Indices->ScanLine(y - 1 - Top), RowBytes) == 0;
    }
};

// An opaque frame drawn unscaled across the whole screen width leaves its
// index rows on the screen: comparing them costs a bit or a byte a pixel,
// not four. Nothing is known of any other frame.
TIndexRows ShownIndexRows(TGIFFrame& frame, int screenWidth) {
    const TBitmap* bitmap = frame.FrameBitmap();
    const TPoint origin = frame.Origin();
    if (!bitmap || frame.TransparentColor() != clNone || bitmap->GetEmpty() || !bitmap->IsPaletted() || origin.X > 0 ||
        std::int64_t(origin.X) + bitmap->Width() < screenWidth)
        return {};
    const std::size_t rowBytes = bitmap->PixelRowBytes();
    return {bitmap, origin.Y, int(std::min<std::int64_t>(std::int64_t(origin.Y) + bitmap->Height(), INT32_MAX)),
            rowBytes};
}

// The CRC of a picture as the PNG of "compose" holds it (R, G, B, A per
// pixel, rows top down), made from a CRC per row: a playback step changes
// few rows, and only those are hashed again.
class TPictureCrc {
public:
    uLong Of(const TBitmap& picture, bool opaque, const TRect& changed, const TIndexRows& shown) {
        const int width = picture.Width(), height = picture.Height();
        int top = changed.Top, bottom = changed.Bottom;
        if (width != FWidth || height != FHeight || opaque != FOpaque) {
            FWidth = width;
            FHeight = height;
            FOpaque = opaque;
            FRows.assign(std::size_t(height), 0);
            FRgba.resize(std::size_t(width) * 4);
            FCombine = crc32_combine_gen(z_off_t(FRgba.size()));
            top = 0;
            bottom = height;
        }
        const std::uint32_t alpha = opaque ? 0xFF000000u : 0;
        const std::size_t rowBytes = std::size_t(width) * sizeof(std::uint32_t);
        for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(picture.ScanLine(y));
            // A row like the one above (a flat field) is compared, not hashed again.
            if (y > 0 && (shown.SameAsAbove(y) || std::memcmp(row, picture.ScanLine(y - 1), rowBytes) == 0)) {
                FRows[std::size_t(y)] = FRows[std::size_t(y) - 1];
                continue;
            }
            std::uint8_t* out = FRgba.data();
            for (int x = 0; x < width; ++x, out += 4) {
                const std::uint32_t pixel = row[x] | alpha;
                out[0] = std::uint8_t(pixel >> 16);
                out[1] = std::uint8_t(pixel >> 8);
                out[2] = std::uint8_t(pixel);
                out[3] = std::uint8_t(pixel >> 24);
            }
            FRows[std::size_t(y)] = crc32(0, FRgba.data(), uInt(FRgba.size()));
        }
        uLong crc = crc32(0, nullptr, 0);
        for (const uLong row : FRows) crc = crc32_combine_op(crc, row, FCombine);
        return crc;
    }

    // The next picture shares nothing with the last.
    void Forget() { FWidth = FHeight = -1; }

private:
    int FWidth = -1, FHeight = -1;
    bool FOpaque = false;
    std::vector<uLong> FRows;
    std::vector<std::uint8_t> FRgba;
    uLong FCombine = 0;
};

} // namespace

std::string FrameChecksums(const std::string& fileName) {
    TShownFrames shown(fileName);
    TPictureCrc pictureCrc;
    std::string lines;
    for (int n = 0; n < shown.Image().FrameCount(); ++n) {
        // Frames in order step the playback composer, so a long replay is
        // not redone for every frame.
        const std::string composed = ChecksumOrError([&] {
            bool opaque = false;
            TRect changed;
            try {
                const TBitmap& picture = shown.PlayedPicture(n, opaque, changed);
                return pictureCrc.Of(picture, opaque, changed,
                                     ShownIndexRows(*shown.Image().FrameAt(n), picture.Width()));
            } catch (...) {
                pictureCrc.Forget();
                throw;
            }
        });
        // Decoded in the image the pictures are made from, so the bitmap is
        // decoded once for both.
        const std::string indices = ChecksumOrError([&] {
            uLong crc = crc32(0, nullptr, 0), op = 0;
            ForEachIndexRowRun(*shown.Image().FrameAt(n), [&](const std::uint8_t* row, int width, int rows) {
                const uLong rowCrc = crc32(0, row, uInt(width));
                if (op == 0) op = crc32_combine_gen(z_off_t(width));
                for (int i = 0; i < rows; ++i) crc = crc32_combine_op(crc, rowCrc, op);
            });
            return crc;
        });
        lines += std::to_string(n) + '\t' + indices + '\t' + composed + '\n';
    }
    return lines;
}

} // namespace kelmora::gifcli
