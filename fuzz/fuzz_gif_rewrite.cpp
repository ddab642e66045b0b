// Write after read on arbitrary bytes: whatever loads with at least one frame
// is written, the written stream loads again with the same frames and the
// same compressed data (closed where the input cut it short), and from the
// second write on the bytes stay the same. Nothing is decoded, so any frame size goes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "gif/GIFImage.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"

namespace {

using namespace kelmora;

std::vector<std::uint8_t> Write(TGIFImage& image) {
    TMemoryStream out;
    image.SaveToStream(out);
    return out.Bytes();
}

void Load(TGIFImage& image, const std::uint8_t* data, std::size_t size) {
    TMemoryStream stream;
    fuzz::FillStream(stream, data, size);
    image.ReadGIFStream(std::int64_t(size), stream, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TGIFImage image;
    try {
        Load(image, data, size);
    } catch (const Exception&) {
        // A failed load keeps the frames read so far; those are written too.
    }
    if (image.FrameCount() == 0) return 0;

    // Every frame read holds at least its code size byte, so writing cannot fail.
    const std::vector<std::uint8_t> first = Write(image);
    TGIFImage back;
    Load(back, first.data(), first.size());
    if (back.FrameCount() != image.FrameCount()) __builtin_trap();
    for (int i = 0; i < image.FrameCount(); ++i) {
        const std::vector<std::uint8_t>& was = image.FrameAt(i)->GIFItem()->EncodedData->Bytes();
        const std::vector<std::uint8_t>& now = back.FrameAt(i)->GIFItem()->EncodedData->Bytes();
        // Data cut short after a whole sub-block only gains its terminator.
        const bool same = now == was;
        const bool closed =
            now.size() == was.size() + 1 && now.back() == 0 && std::equal(was.begin(), was.end(), now.begin());
        if (!same && !closed) __builtin_trap();
        if (back.FrameAt(i)->Origin().X != image.FrameAt(i)->Origin().X ||
            back.FrameAt(i)->DelayTime() != image.FrameAt(i)->DelayTime() ||
            back.FrameAt(i)->DisposalMethod() != image.FrameAt(i)->DisposalMethod() ||
            back.FrameAt(i)->TransparentColor() != image.FrameAt(i)->TransparentColor())
            __builtin_trap();
    }
    // An unchanged image writes the same bytes again. A comment of empty lines
    // is written as an empty comment, which reads back as none, so the stream
    // is fixed from the second write on rather than from the first.
    if (Write(image) != first) __builtin_trap();
    const std::vector<std::uint8_t> second = Write(back);
    TGIFImage again;
    Load(again, second.data(), second.size());
    if (Write(again) != second) __builtin_trap();
    return 0;
}
