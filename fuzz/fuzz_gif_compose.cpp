// Reader, decoding and composition on arbitrary bytes: the first frames are
// composed through the playback composer (stepping, as a tick does, and
// jumping back) and from scratch, and the two must agree: the same pixels and
// transparency colour, or both failing with one of the library's exceptions;
// and every pixel a playback call changed lies in what it reports as changed.
// Each built frame bitmap is also blitted unscaled, plainly and keyed on the
// frame's transparent colour, and must match its pixels read one by one.
// A small pixel limit and decode budget keep every run fast, and put the
// budget's release and rebuild of bitmaps in reach.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzInput.h"
#include "animator/Compose.h"
#include "gif/GIFImage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"

namespace {

constexpr std::int64_t HarnessPixels = std::int64_t(1) << 20;
constexpr std::int64_t HarnessBudget = std::int64_t(2) << 20;
constexpr int FramesComposed = 6;

struct TLimits {
    TLimits() {
        kelmora::TGIFImage::SetMaxPixels(HarnessPixels);
        kelmora::TGIFImage::SetDecodedBytesLimit(HarnessBudget);
    }
};

bool SamePicture(const kelmora::TBitmap& a, const kelmora::TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 4) != 0) return false;
    return true;
}

std::vector<std::uint32_t> PixelsOf(const kelmora::TBitmap& b) {
    std::vector<std::uint32_t> out(std::size_t(b.Width()) * std::size_t(b.Height()));
    for (int y = 0; y < b.Height(); ++y)
        std::memcpy(out.data() + std::size_t(y) * std::size_t(b.Width()), b.ScanLine(y), std::size_t(b.Width()) * 4);
    return out;
}

// Every pixel of after that differs from before lies in changed.
bool ChangesReported(const kelmora::TBitmap& after, const std::vector<std::uint32_t>& before,
                     const kelmora::TRect& changed) {
    if (before.size() != std::size_t(after.Width()) * std::size_t(after.Height())) return true;
    for (int y = 0; y < after.Height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(after.ScanLine(y));
        for (int x = 0; x < after.Width(); ++x)
            if (row[x] != before[std::size_t(y) * std::size_t(after.Width()) + std::size_t(x)] &&
                (x < changed.Left || x >= changed.Right || y < changed.Top || y >= changed.Bottom))
                return false;
    }
    return true;
}

// The unscaled blit of Source from column Offset on (partial bytes of the
// packed forms at both ends), against the pixels read one at a time; a few
// rows are enough, and keep the per-pixel reading cheap.
bool BlitMatchesPixels(const kelmora::TBitmap& source, kelmora::TColor key, int offset) {
    using namespace kelmora;
    const int w = source.Width() - offset, h = std::min(source.Height(), 16);
    if (w <= 0 || h <= 0) return true;
    TBitmap target(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<std::uint32_t*>(target.ScanLine(y))[x] = 0x00101010u + std::uint32_t(y * w + x);
    TBlitOptions options;
    if (key != clNone) {
        options.Key = TBlitKey::Color;
        options.KeyColor = ColorToRGB(key);
    }
    StretchBlit(target.Canvas(), Rect(0, 0, w, h), source, Rect(offset, 0, offset + w, h), options);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor c = source.GetPixelColor(x + offset, y);
            const std::uint32_t expected =
                key != clNone && c == ColorToRGB(key) ? 0x00101010u + std::uint32_t(y * w + x) : OpaquePixel(c);
            if (reinterpret_cast<const std::uint32_t*>(target.ScanLine(y))[x] != expected) return false;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelmora;
    static TLimits limits;
    TMemoryStream stream;
    fuzz::FillStream(stream, data, size);

    TGIFImage image;
    try {
        image.ReadGIFStream(std::int64_t(size), stream, false);
    } catch (const Exception&) {
        return 0; // FrameIndex stays -1: nothing is shown
    }
    // What the control asks before it composes.
    if (image.GetEmpty() || image.ScreenWidth() <= 0 || image.ScreenHeight() <= 0 || image.FrameIndex() < 0) return 0;

    const int count = image.FrameCount();
    const int order[] = {0, 1, 2, 3, 4, 5, 1, count - 1, 0};
    TFrameComposer composer;
    std::vector<std::uint32_t> before; // the composer's picture after its last success
    int composed = 0;
    for (int index : order) {
        if (index < 0 || (index >= FramesComposed && index != count - 1)) continue;
        for (bool mark : {true, false}) {
            TColor scratchColor = clNone, keptColor = clNone;
            std::unique_ptr<TBitmap> scratch;
            bool scratchFailed = false, keptFailed = false;
            try {
                scratch = ComposeFrame(image, index, scratchColor, mark);
            } catch (const Exception&) {
                scratchFailed = true;
            }
            TBitmap* kept = nullptr;
            try {
                kept = &composer.Compose(image, index, keptColor, mark);
            } catch (const Exception&) {
                keptFailed = true;
            }
            if (scratchFailed != keptFailed) __builtin_trap();
            if (keptFailed) before.clear();
            if (scratchFailed) continue;
            if (!before.empty() && !ChangesReported(*kept, before, composer.Changed())) __builtin_trap();
            before = PixelsOf(*kept);
            if (!SamePicture(*scratch, *kept) || scratchColor != keptColor) __builtin_trap();
            if (scratch->GetTransparent() != kept->GetTransparent()) __builtin_trap();
            ++composed;
        }
    }
    for (int i = 0; i < std::min(count, FramesComposed); ++i) {
        TGIFFrame& frame = *image.FrameAt(i);
        const TBitmap* bitmap = frame.FrameBitmap();
        if (!bitmap || bitmap->GetEmpty()) continue;
        const int offset = int(size % 9);
        if (!BlitMatchesPixels(*bitmap, clNone, offset) ||
            !BlitMatchesPixels(*bitmap, frame.TransparentColor(), offset))
            __builtin_trap();
    }
    // Nothing holds a bitmap now: the budget is kept, but for one frame larger than it.
    std::int64_t largest = 0;
    for (int i = 0; i < count; ++i)
        if (const TBitmap* b = image.FrameAt(i)->FrameBitmap())
            largest = std::max<std::int64_t>(largest, b->ImageSize());
    if (composed > 0 && image.DecodedBytes() > std::max(HarnessBudget, largest)) __builtin_trap();
    return 0;
}
