// Reader plus frame decoding on arbitrary bytes. Whatever the input says, the
// library must end in one of its own exceptions or in success: a crash, a
// sanitizer report, std::bad_alloc or an allocation past the fuzzer's limit
// is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzInput.h"
#include "gif/GIFImage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"

namespace {

// Frames larger than this are left undecoded to keep runs fast; the library's
// own refusal of huge frames is its concern, not the harness's.
constexpr std::int64_t MaxHarnessPixels = std::int64_t(16) << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelmora;
    TMemoryStream stream;
    fuzz::FillStream(stream, data, size);

    auto original = std::make_unique<TGIFImage>();
    TGIFImage& image = *original;
    try {
        image.ReadGIFStream(std::int64_t(size), stream, false);
    } catch (const Exception&) {
        // A failed load keeps the frames read so far; decode those too.
    }
    bool allSmall = true;
    for (int i = 0; i < image.FrameCount(); ++i) {
        TGIFFrame* frame = image.FrameAt(i);
        const TGIFItem* item = frame->GIFItem();
        if (std::int64_t(item->ImageWidth) * std::int64_t(item->ImageHeight) > MaxHarnessPixels) {
            allSmall = false;
            continue;
        }
        try {
            TBitmap& bitmap = frame->Bitmap();
            const bool sized = item->ImageWidth > 0 && item->ImageHeight > 0;
            if (sized && (bitmap.Width() != item->ImageWidth || bitmap.Height() != item->ImageHeight)) __builtin_trap();
        } catch (const Exception&) {}
    }

    // A copy shares the stores; assigning measures (so decodes) every frame,
    // hence only for images whose frames are all within the harness limit.
    if (!allSmall) return 0;
    TGIFImage copy;
    try {
        copy.Assign(&image);
    } catch (const Exception&) {
        return 0;
    }
    if (copy.FrameCount() != image.FrameCount() || !copy.Equals(&image)) __builtin_trap();
    // The copy must outlive the original on the shared stores alone.
    original.reset();
    for (int i = 0; i < copy.FrameCount(); ++i) {
        try {
            copy.FrameAt(i)->Bitmap();
        } catch (const Exception&) {}
    }
    return 0;
}
