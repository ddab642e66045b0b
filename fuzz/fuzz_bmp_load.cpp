// The BMP reader on arbitrary bytes: it loads or refuses with one of our own
// exceptions; what it loads saves and loads back to the same pixels, and
// draws onto a canvas without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzInput.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"
#include "platform/graphics/Bitmap.h"

namespace {

// Larger pictures are left undrawn to keep runs fast.
constexpr std::int64_t MaxHarnessPixels = std::int64_t(4) << 20;

bool SamePixels(const kelmora::TBitmap& a, const kelmora::TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.GetPixelFormat() != b.GetPixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixelColor(x, y) != b.GetPixelColor(x, y)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelmora;
    TMemoryStream stream;
    fuzz::FillStream(stream, data, size);

    TBitmap bitmap;
    try {
        bitmap.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    if (std::int64_t(bitmap.Width()) * bitmap.Height() > MaxHarnessPixels) return 0;

    TMemoryStream saved;
    TBitmap back;
    try {
        bitmap.SaveToStream(saved);
        saved.SetPosition(0);
        back.LoadFromStream(saved);
    } catch (const Exception&) {
        __builtin_trap(); // our own output must load
    }
    if (!SamePixels(bitmap, back)) __builtin_trap();
    if (bitmap.GetEmpty()) return 0;

    // Plain, scaled and keyed draws, partly outside the target.
    TBitmap target(37, 23);
    TCanvas& canvas = target.Canvas();
    canvas.StretchDraw(Rect(-5, -3, 20, 30), bitmap);
    TransparentStretchBlt(canvas, 3, 4, 0, 0, Rect(0, 0, 0, 0), bitmap, bitmap.GetPixelColor(0, 0));
    StretchBlit(canvas, Rect(10, 10, 50, 17), bitmap, Rect(1, 1, bitmap.Width(), bitmap.Height()),
                TBlitOptions{TBlitKey::Index, clNone, 0});
    return 0;
}
