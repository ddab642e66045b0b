// The animated cursor reader on arbitrary bytes: it loads or refuses with one
// of our own exceptions; what it loads saves and loads back to the same
// steps, and becomes a GIF image whose frames encode.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "gif/GIFImage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"
#include "platform/graphics/AnimatedCursor.h"

namespace {
// Cursors of more pixels in all are not encoded, to keep runs fast.
constexpr std::int64_t MaxHarnessPixels = std::int64_t(1) << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelmora;
    TMemoryStream stream;
    fuzz::FillStream(stream, data, size);
    TAnimatedCursorImage cursor;
    try {
        cursor.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    if (cursor.GetEmpty()) __builtin_trap();

    TMemoryStream saved;
    TAnimatedCursorImage back;
    try {
        cursor.SaveToStream(saved);
        saved.SetPosition(0);
        back.LoadFromStream(saved);
    } catch (const Exception&) {
        __builtin_trap(); // our own output must load
    }
    if (back.FrameCount() != cursor.FrameCount()) __builtin_trap();
    std::int64_t pixels = 0;
    for (int i = 0; i < cursor.FrameCount(); ++i) {
        if (back.Frame(i).JiffRate() != cursor.Frame(i).JiffRate()) __builtin_trap();
        if (back.Frame(i).Icon().GetWidth() != cursor.Frame(i).Icon().GetWidth()) __builtin_trap();
        pixels += std::int64_t(cursor.Frame(i).Icon().GetWidth()) * cursor.Frame(i).Icon().GetHeight();
    }
    if (pixels > MaxHarnessPixels) return 0;

    TGIFImage image;
    image.Assign(&cursor);
    if (image.FrameCount() != cursor.FrameCount()) __builtin_trap();
    for (int i = 0; i < image.FrameCount(); ++i) image.FrameAt(i)->EncodeBitmap();
    return 0;
}
